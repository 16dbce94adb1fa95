// The administration log (table AdminLog): one row per add, edit, delete, import, undo or password
// set that the administration makes. Whoever changes a table writes the row with appendAdminLog
// inside the write transaction of the change (Database::beginWrite or
// ConnectionPool::writeTogether), so that the change and its row are committed together or not at
// all. Stateless: any thread may call it with a connection of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/Database.h"

namespace store {

// ---- What a row says was done ----
inline constexpr std::string_view kAdminAdd = "添加";
inline constexpr std::string_view kAdminEdit = "修改";
inline constexpr std::string_view kAdminDelete = "删除";
// One row for a whole import, when the importer does not write one per book.
inline constexpr std::string_view kAdminImport = "导入";
inline constexpr std::string_view kAdminUndo = "撤销";
// A password given (typed by whoever set it) or reset (made by the server); only the fact.
inline constexpr std::string_view kAdminSetPassword = "设置密码";
inline constexpr std::string_view kAdminResetPassword = "重置密码";

// ---- To which table ----
inline constexpr std::string_view kAdminBooks = "UsrList";
inline constexpr std::string_view kAdminOperators = "Operators";
inline constexpr std::string_view kAdminBorrowers = "Borrowers";
inline constexpr std::string_view kAdminEvents = "OperationLog";
inline constexpr std::string_view kAdminSettings = "Settings";

// The name under which the administrator's changes are logged.
inline constexpr std::string_view kAdminActor = "admin";

// Field titles and values in their order, for fieldList. Never a password or a digest.
using FieldValues = std::vector<std::pair<std::string, std::string>>;

// "title=value; title=value": the readable form of the old and new values.
std::string fieldList(const FieldValues& fields);

// One row of the log.
struct AdminLogEntry {
  std::string time;                   // when: date-time text, "%Y-%m-%d %H:%M:%S" local time
  std::string actor;                  // who: kAdminActor, or the named account that made the change
  std::string_view action;            // kAdminAdd ...
  std::string_view table;             // kAdminBooks ...
  std::optional<std::int64_t> rowId;  // the changed row's AutoID, where it has one
  std::string key;        // the row's key (staff number) after the change; before a delete
  std::string oldKey;     // only on an edit that changed the key: the key before it
  std::string oldValues;  // fieldList before the change; "" for an add
  std::string newValues;  // fieldList after it; "" for a delete
};

// Appends `entry`, with the newest OperationLog event as its LogUpTo. Call it inside the write
// transaction of the change. Throws DatabaseError.
void appendAdminLog(Database& db, const AdminLogEntry& entry);

// A number that a record book was kept under before it was renumbered, and which events of the
// log are the book's under it: those of that CIDBook with AutoID in (after, upTo]; `after`
// nullopt: from the first.
struct FormerNumber {
  std::string cid;
  std::optional<std::int64_t> after;
  std::int64_t upTo = 0;
};

// The former numbers of the UsrList row `rowId` since it was added, oldest first, as the
// renumberings in the log give them; `cid`, its number now, is left out (its events all count).
std::vector<FormerNumber> formerBookNumbers(Database& db, std::int64_t rowId, std::string_view cid);

// The history ranges of a book now numbered `cid` with `former` numbers, as the JSON text that
// sql::kCountHistoryRanges and kPageHistoryRanges take.
std::string historyRanges(std::string_view cid, const std::vector<FormerNumber>& former);

}  // namespace store
