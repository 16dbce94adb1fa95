/*
 * Writes administration log rows and reads a book's renumberings back from them. formerBookNumbers
 * turns those rows into event ranges, and historyRanges puts them into JSON together with the
 * book's present number.
 */
#include "store/AdminLog.h"

#include <nlohmann/json.hpp>

#include "store/Statements.h"

namespace store {

// {"a", "1"} and {"b", ""} give "a=1; b="; no fields give "".
std::string fieldList(const FieldValues& fields) {
  std::string list;
  for (const auto& [title, value] : fields) {
    if (!list.empty()) list += "; ";
    list.append(title).append("=").append(value);
  }
  return list;
}

void appendAdminLog(Database& db, const AdminLogEntry& entry) {
  // An empty old key is stored as NULL, since formerBookNumbers takes a row with a text OldRowKey
  // for a renumbering.
  const auto orNull = [](const std::string& text) {
    return text.empty() ? Param(nullptr) : Param(text);
  };
  db.exec(sql::kAppendAdminLog,
          {entry.time, entry.actor, std::string(entry.action), std::string(entry.table),
           entry.rowId ? Param(*entry.rowId) : Param(nullptr), entry.key, orNull(entry.oldKey),
           entry.oldValues, entry.newValues});
}

std::vector<FormerNumber> formerBookNumbers(Database& db, std::int64_t rowId,
                                            std::string_view cid) {
  std::vector<FormerNumber> former;
  // Where the number the row held next began: after the add, or the renumbering, before it.
  std::optional<std::int64_t> held;
  // Needs the changes oldest first: an add at 10, A to B at 25 and B to C at 40 give A (10, 25]
  // and B (25, 40].
  db.forEachRow(
      sql::kBookNumberChanges,
      {std::string(kAdminBooks), rowId, std::string(kAdminAdd), std::string(kAdminDelete)},
      [&](const Row& change) {
        const std::int64_t upTo = change.value("LogUpTo", std::int64_t{0});
        const auto oldKey = change.find("OldRowKey");
        if (oldKey == change.end() || !oldKey->is_string()) {
          // An add or a delete: a row number used again is another book from here.
          former.clear();
          held = upTo;
          return;
        }
        // A return to the present number adds no range, yet held still moves on for the number
        // that follows.
        if (oldKey->get<std::string>() != cid) {
          former.push_back({oldKey->get<std::string>(), held, upTo});
        }
        held = upTo;
      });
  return former;
}

std::string historyRanges(std::string_view cid, const std::vector<FormerNumber>& former) {
  nlohmann::json ranges = nlohmann::json::array();
  // Null bounds leave the present number's range open at both ends.
  ranges.push_back({{"cid", cid}, {"after", nullptr}, {"upTo", nullptr}});
  for (const FormerNumber& number : former) {
    ranges.push_back({{"cid", number.cid},
                      {"after", number.after ? nlohmann::json(*number.after) : nullptr},
                      {"upTo", number.upTo}});
  }
  return ranges.dump();
}

}  // namespace store
