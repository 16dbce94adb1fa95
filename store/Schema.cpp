#include "store/Schema.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/Database.h"
#include "store/Statements.h"

namespace store {

namespace detail {
// store/schema.sql, store/indexes.sql and store/search.sql, carried by the build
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
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < text.size();) {
    starts.push_back(at);
    if (static_cast<unsigned char>(text[at++]) >= 0xC0) {
      while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
  }
  starts.push_back(text.size());
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    grams.push_back(text.substr(starts[i], starts[i + 1] - starts[i]));
    if (i + 2 < starts.size()) grams.push_back(text.substr(starts[i], starts[i + 2] - starts[i]));
  }
}

// Adds to a gram table the number of rows that hold each gram in any of their columns, from
// `foldedSql` (each column as the search indexes hold it, named c0, c1, ...): what the insert
// triggers would have counted row by row, at a fraction of their cost (one upsert per gram).
std::int64_t countGrams(Database& db, std::string_view foldedSql, const Params& params,
                        std::string_view addSql, int columns) {
  std::unordered_map<std::string, std::int64_t> counts;
  std::vector<std::string_view> grams;
  std::int64_t rows = 0;
  db.forEachRow(foldedSql, params, [&](const Row& row) {
    ++rows;
    grams.clear();
    for (int i = 0; i < columns; ++i) {
      const char name[] = {'c', static_cast<char>('0' + i), '\0'};
      const auto value = row.find(name);
      if (value != row.end() && value->is_string()) {
        appendGrams(value->get_ref<const std::string&>(), grams);
      }
    }
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
    for (const std::string_view gram : grams) ++counts[std::string(gram)];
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

void createIndexes(Database& db) { db.execScript(detail::kIndexesSql); }

bool searchIndexesMissing(Database& db) {
  const std::optional<Row> found = db.stepQuery(sql::kCountSearchObjects);
  return !found ||
         found->value(std::string(sql::kCountColumn), std::int64_t{0}) != sql::kSearchObjectCount;
}

SearchBuild buildSearchIndexes(Database& db) {
  db.beginWrite();
  try {
    db.execScript(sql::kDropSearchIndexes);
    db.execScript(detail::kSearchSql);
    SearchBuild built;
    built.books = countGrams(db, sql::kFoldedBookColumns, {}, sql::kAddBookGram, 2);
    db.commit();
    return built;
  } catch (...) {
    db.rollback();
    throw;
  }
}

LogSearchState logSearchState(Database& db) {
  const std::optional<Row> row = db.stepQuery(sql::kLogSearchState);
  return {row->at("upto").get<std::int64_t>(), row->at("newest").get<std::int64_t>()};
}

std::uint64_t logTailEvents(Database& db, std::int64_t upto) {
  return db.stepQuery(sql::kCountLogTail, {upto})->at("count(*)").get<std::uint64_t>();
}

std::int64_t indexLogTail(Database& db, std::int64_t maxEvents) {
  db.beginWrite();
  try {
    const std::int64_t upto = logSearchState(db).upto;
    const std::optional<Row> end = db.stepQuery(sql::kLogBatchEnd, {upto, maxEvents});
    const auto batchEnd = end->find("batchEnd");
    if (batchEnd == end->end()) {
      db.rollback();
      return 0;
    }
    const Params range{upto, batchEnd->get<std::int64_t>()};
    db.exec(sql::kIndexLogBatch, range);
    const std::int64_t events = countGrams(db, sql::kFoldedLogColumns, range, sql::kAddLogGram, 6);
    db.exec(sql::kSetLogSearchMark, {range[1]});
    db.commit();
    return events;
  } catch (...) {
    db.rollback();
    throw;
  }
}

}  // namespace store
