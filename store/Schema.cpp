#include "store/Schema.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/Database.h"
#include "store/Statements.h"
#include "store/WriteTransaction.h"

namespace store {

namespace detail {
// store/schema.sql, store/indexes.sql and store/search.sql.in, carried by the build
extern const std::string_view kSchemaSql;
extern const std::string_view kIndexesSql;
extern const std::string_view kSearchSql;
}  // namespace detail

namespace {

bool hasObject(Database& db, std::string_view name) {
  return db.stepQuery(sql::kSchemaObject, {std::string(name)}).has_value();
}

// `text` with each character as LIKE reads it (and the gram triggers write it): decoded as
// SQLite decodes UTF-8, where U+FFFE, U+FFFF, surrogates, overlong forms and lone lead bytes read
// as U+FFFD and a lone continuation byte as U+0080 to U+00BF, then written as UTF-8; a code past
// U+10FFFF keeps its bytes. Characters are counted as SQLite's substr() and length() count
// them: a byte from 0xC0 up with the continuation bytes (0x80 to 0xBF) after it, or any other
// single byte.
std::string_view likeCharacters(std::string_view text, std::string& buffer) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) return text;
  buffer.clear();
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    std::uint32_t code = static_cast<unsigned char>(text[at++]);
    if (code >= 0xC0) {
      // The lead's payload bits as SQLite's table gives them, up to 0xFD; 0xFE and 0xFF give 0.
      const std::uint32_t lead = code - 0xC0;
      code = lead < 0x20   ? lead
             : lead < 0x30 ? lead - 0x20
             : lead < 0x38 ? lead - 0x30
             : lead < 0x3C ? lead - 0x38
             : lead < 0x3E ? lead - 0x3C
                           : 0;
      while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
        code = (code << 6) + (static_cast<unsigned char>(text[at++]) & 0x3F);
      }
      if (code < 0x80 || (code & 0xFFFFF800) == 0xD800 || (code & 0xFFFFFFFE) == 0xFFFE) {
        code = 0xFFFD;
      }
    }
    if (code < 0x80) {
      buffer += static_cast<char>(code);
    } else if (code < 0x800) {
      buffer += static_cast<char>(0xC0 | code >> 6);
      buffer += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      buffer += static_cast<char>(0xE0 | code >> 12);
      buffer += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      buffer += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code <= 0x10FFFF) {
      buffer += static_cast<char>(0xF0 | code >> 18);
      buffer += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      buffer += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      buffer += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      buffer.append(text.substr(start, at - start));
    }
  }
  return buffer;
}

// Appends the substrings of one and two characters of `text` (likeCharacters already) to
// `grams`.
void appendGrams(std::string_view text, std::vector<std::string_view>& grams) {
  const auto nextCharacter = [&](std::size_t at) {
    if (static_cast<unsigned char>(text[at++]) >= 0xC0) {
      while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
  };
  if (text.empty()) return;
  // [first, second) is one character, [first, third) two.
  for (std::size_t first = 0, second = nextCharacter(0);;) {
    grams.push_back(text.substr(first, second - first));
    if (second == text.size()) return;
    const std::size_t third = nextCharacter(second);
    grams.push_back(text.substr(first, third - first));
    first = second;
    second = third;
  }
}

// Adds to a gram table the number of rows that hold each gram in any of their columns, from
// `foldedSql` (each column from `firstColumn` on as the search indexes hold it): what the insert
// triggers would have counted row by row, at a fraction of their cost (one upsert per gram).
std::int64_t countGrams(Database& db, std::string_view foldedSql, const Params& params,
                        std::string_view addSql, std::size_t firstColumn) {
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_map<std::string, std::int64_t, Hash, std::equal_to<>> counts;
  std::vector<std::string_view> grams;
  std::vector<std::string> buffers;
  std::int64_t rows = 0;
  db.forEachRowTexts(foldedSql, params, [&](std::span<const std::string_view> columns) {
    ++rows;
    grams.clear();
    const std::span<const std::string_view> values = columns.subspan(firstColumn);
    // The grams point into these until the row is counted.
    if (buffers.size() < values.size()) buffers.resize(values.size());
    // NULL (a value that is not text) reads as "", which holds no gram.
    for (std::size_t i = 0; i < values.size(); ++i) {
      appendGrams(likeCharacters(values[i], buffers[i]), grams);
    }
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
    for (const std::string_view gram : grams) {
      const auto found = counts.find(gram);
      if (found != counts.end()) {
        ++found->second;
      } else {
        counts.emplace(gram, 1);
      }
    }
  });
  for (const auto& [gram, count] : counts) db.exec(addSql, {gram, count});
  return rows;
}

}  // namespace

std::string_view schemaSql() { return detail::kSchemaSql; }

SearchIndexState initSchema(Database& db) {
  db.execScript(schemaSql());
  createIndexes(db);
  const SearchIndexState state = searchIndexState(db);
  if (state.kind == SearchIndexState::Kind::kMissing) buildSearchIndexes(db);
  return state.kind == SearchIndexState::Kind::kDamaged ? state : SearchIndexState{};
}

bool hasTables(Database& db) {
  return hasObject(db, "UsrList") && hasObject(db, "Operators") && hasObject(db, "OperationLog");
}

void createIndexes(Database& db) {
  // Every statement of it is CREATE TABLE IF NOT EXISTS: only a table of a newer version is made.
  db.execScript(schemaSql());
  // ALTER TABLE only appends the column's declaration: no row is read or written.
  if (!db.stepQuery(sql::kLogHasUndoColumn)) db.exec(sql::kAddLogUndoColumn);
  if (!db.stepQuery(sql::kOperatorsHaveRoleColumn)) db.exec(sql::kAddOperatorsRoleColumn);
  db.execScript(detail::kIndexesSql);
}

bool searchIndexesMissing(Database& db) {
  const std::optional<Row> found = db.stepQuery(sql::kCountSearchObjects);
  return !found ||
         found->value(std::string(sql::kCountColumn), std::int64_t{0}) != sql::kSearchObjectCount;
}

namespace {

// The rows of `sql`, each as one text of its columns.
std::vector<std::string> rowTexts(Database& db, std::string_view sql) {
  std::vector<std::string> rows;
  db.forEachRowTexts(sql, {}, [&](std::span<const std::string_view> columns) {
    std::string row;
    for (const std::string_view column : columns) row.append(column).append(1, '\x1f');
    rows.push_back(std::move(row));
  });
  return rows;
}

// The search objects' definitions and settings in a database made afresh.
struct MadeAfresh {
  std::vector<std::string> definitions;
  std::vector<std::string> settings;
  // The trigram tables' own tables (name, definition) and settings (table, key, value).
  std::vector<std::array<std::string, 2>> trigramTables;
  std::vector<std::array<std::string, 3>> trigramSettings;
};

const MadeAfresh& madeAfresh() {
  static const MadeAfresh made = [] {
    auto scratch = Database::openDatabase(":memory:");
    scratch->execScript(schemaSql());
    scratch->execScript(detail::kSearchSql);
    MadeAfresh made;
    made.definitions = rowTexts(*scratch, sql::kSearchDefinitions);
    made.settings = rowTexts(*scratch, sql::kSearchSettings);
    scratch->forEachRowTexts(sql::kSearchDefinitions, {}, [&](std::span<const std::string_view> c) {
      if (c[1].find("Search_") != std::string_view::npos) {
        made.trigramTables.push_back({std::string(c[1]), std::string(c[3])});
      }
    });
    scratch->forEachRowTexts(sql::kSearchSettings, {}, [&](std::span<const std::string_view> c) {
      made.trigramSettings.push_back({std::string(c[0]), std::string(c[1]), std::string(c[2])});
    });
    return made;
  }();
  return made;
}

// Makes the trigram tables' own tables and settings whole where another tool removed or changed
// them: their module refuses to drop them otherwise.
void mendTrigramTables(Database& db) {
  const MadeAfresh& made = madeAfresh();
  for (const auto& [name, definition] : made.trigramTables) {
    const std::string owner = name.substr(0, name.find('_'));
    if (hasObject(db, owner) && !hasObject(db, name)) db.execScript(definition);
  }
  struct Settings {
    std::string_view table, clear, add;
  };
  for (const Settings& table :
       {Settings{"LogSearch", sql::kClearLogSearchSettings, sql::kAddLogSearchSetting},
        Settings{"BookSearch", sql::kClearBookSearchSettings, sql::kAddBookSearchSetting}}) {
    if (!hasObject(db, std::string(table.table) + "_config")) continue;
    db.exec(table.clear);
    for (const auto& [owner, key, value] : made.trigramSettings) {
      if (owner != table.table) continue;
      const std::optional<std::int64_t> number = parseRowNumber(value);
      db.exec(table.add, {key, number ? Param(*number) : Param(value)});
    }
  }
}

}  // namespace

SearchIndexState searchIndexState(Database& db) {
  using Kind = SearchIndexState::Kind;
  const MadeAfresh& made = madeAfresh();
  const std::vector<std::string> definitions = rowTexts(db, sql::kSearchDefinitions);
  if (definitions.empty()) return {Kind::kMissing, ""};
  if (definitions.size() < made.definitions.size() && searchIndexesMissing(db)) {
    return {Kind::kDamaged, "some of their tables or triggers are missing"};
  }
  if (definitions != made.definitions) {
    return {Kind::kDamaged, "a table or trigger of theirs differs from the one this version makes"};
  }
  if (rowTexts(db, sql::kSearchSettings) != made.settings) {
    return {Kind::kDamaged, "the settings of a trigram index were changed"};
  }
  const std::vector<std::string> marks = rowTexts(db, sql::kLogSearchMarks);
  if (marks.size() != 1 || marks.front() != "integer\x1f") {
    return {Kind::kDamaged, "the log index's mark (LogSearchMark) is missing or not one number"};
  }
  return {};
}

bool dropDamagedSearchIndexes(Database& db) {
  WriteTransaction transaction(db);
  // Looked at again under the write lock: another connection may have rebuilt them.
  if (searchIndexState(db).kind != SearchIndexState::Kind::kDamaged) return false;
  mendTrigramTables(db);
  db.execScript(sql::kDropSearchIndexes);
  transaction.commit();
  return true;
}

SearchBuild buildSearchIndexes(Database& db) {
  WriteTransaction transaction(db);
  mendTrigramTables(db);
  db.execScript(sql::kDropSearchIndexes);
  db.execScript(detail::kSearchSql);
  SearchBuild built;
  built.books = countGrams(db, sql::kFoldedBookColumns, {}, sql::kAddBookGram, 0);
  transaction.commit();
  return built;
}

LogSearchState logSearchState(Database& db) {
  const std::optional<Row> row = db.stepQuery(sql::kLogSearchState);
  return {row->at("upto").get<std::int64_t>(), row->at("newest").get<std::int64_t>()};
}

std::uint64_t logTailEvents(Database& db, std::int64_t upto) {
  return db.stepQuery(sql::kCountLogTail, {upto})->at("count(*)").get<std::uint64_t>();
}

std::int64_t indexLogTail(Database& db, std::int64_t maxEvents) {
  WriteTransaction transaction(db);
  const std::int64_t upto = logSearchState(db).upto;
  const std::optional<Row> end = db.stepQuery(sql::kLogBatchEnd, {upto, maxEvents});
  const auto batchEnd = end->find("batchEnd");
  if (batchEnd == end->end()) return 0;
  const Params range{upto, batchEnd->get<std::int64_t>()};
  db.exec(sql::kIndexLogBatch, range);
  const std::int64_t events = countGrams(db, sql::kFoldedLogColumns, range, sql::kAddLogGram, 1);
  db.exec(sql::kSetLogSearchMark, {range[1]});
  transaction.commit();
  return events;
}

}  // namespace store
