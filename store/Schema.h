// The database schema: the three tables, the indexes the pages rely on and the keyword search
// indexes, for `--init-db`, for the program's start and for tests. The service itself never
// creates tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace store {

class Database;

// The text of schema.sql: CREATE TABLE ... IF NOT EXISTS statements, so running it again changes
// nothing.
std::string_view schemaSql();

struct SearchIndexState;

// Creates the missing tables, indexes and search indexes (filled from the rows already there);
// never changes a row of the three tables. Returns how the search indexes stood: search indexes
// that are damaged are left as they are, for the service to make anew.
SearchIndexState initSchema(Database& db);

// Returns true iff the database holds the three tables.
bool hasTables(Database& db);

// Adds the tables and columns of newer versions that an older database lacks, then creates the
// indexes the pages rely on where they are missing; never changes a row. Needs the three tables.
void createIndexes(Database& db);

// Returns true iff any of the search indexes or the triggers that keep them in step is missing.
bool searchIndexesMissing(Database& db);

// How the search indexes stand against what the program makes.
struct SearchIndexState {
  enum class Kind {
    kWhole,    // every object as the program makes it: the searches may read them
    kMissing,  // none of them: a database of an older version, made at start
    kDamaged,  // some missing, or changed by another tool: to be made anew
  };
  Kind kind = Kind::kWhole;
  std::string problem;  // kDamaged: what is wrong, for the error log
};

// Holds the search objects' definitions, the trigram tables' settings and the log index's mark
// against a database made afresh: reads the schema and two small tables, never the indexed rows.
SearchIndexState searchIndexState(Database& db);

// When searchIndexState finds the indexes damaged, drops them in a transaction of its own, so
// that writes no longer go through them, and returns true; their rebuild is left to the caller
// (the service's LogIndexer). Returns false when they are whole or missing.
bool dropDamagedSearchIndexes(Database& db);

// What buildSearchIndexes read.
struct SearchBuild {
  std::int64_t books = 0;
};

// Drops what is left of the search indexes and makes them anew: the book indexes filled from the
// book list, the log's empty, its mark below every event, for indexLogTail to fill. One write
// transaction; reads the three tables, never changes them. Needs the three tables.
SearchBuild buildSearchIndexes(Database& db);

// Where the log's search index stands: it covers the events with AutoID up to `upto`; `newest`
// is the largest AutoID of the log (0 when it is empty).
struct LogSearchState {
  std::int64_t upto = 0;
  std::int64_t newest = 0;
};
LogSearchState logSearchState(Database& db);

// How many events lie past `upto`.
std::uint64_t logTailEvents(Database& db, std::int64_t upto);

// Indexes the next at most `maxEvents` events past the log's mark and moves the mark past them,
// in one write transaction of its own (the gram counts with one upsert per gram). Returns how
// many events it indexed: 0 when none was left. Throws DatabaseError, e.g. without the indexes.
std::int64_t indexLogTail(Database& db, std::int64_t maxEvents);

}  // namespace store
