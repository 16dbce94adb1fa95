#include "store/Schema.h"

#include <algorithm>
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

// Appends the substrings of one and two characters of `text` to `grams`, characters counted as
// SQLite's substr() and length() count them: a byte from 0xC0 up with the continuation bytes
// (0x80 to 0xBF) after it, or any other single byte.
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
  std::int64_t rows = 0;
  db.forEachRowTexts(foldedSql, params, [&](std::span<const std::string_view> columns) {
    ++rows;
    grams.clear();
    // NULL (a value that is not text) reads as "", which holds no gram.
    for (const std::string_view value : columns.subspan(firstColumn)) appendGrams(value, grams);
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

void initSchema(Database& db) {
  db.execScript(schemaSql());
  createIndexes(db);
  if (searchIndexesMissing(db)) buildSearchIndexes(db);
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

SearchBuild buildSearchIndexes(Database& db) {
  WriteTransaction transaction(db);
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
