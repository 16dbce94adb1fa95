// The database schema: the three tables, the indexes the pages rely on and the keyword search
// indexes, for `--init-db`, for the program's start and for tests. The service itself never
// creates tables.
#pragma once

#include <cstdint>
#include <string_view>

namespace store {

class Database;

// The text of schema.sql: CREATE TABLE ... IF NOT EXISTS statements, so running it again changes
// nothing.
std::string_view schemaSql();

// Creates the missing tables, indexes and search indexes (filled from the rows already there);
// never changes a row of the three tables.
void initSchema(Database& db);

// Returns true iff the database holds the three tables.
bool hasTables(Database& db);

// Creates the indexes the pages rely on where they are missing. Needs the three tables.
void createIndexes(Database& db);

// Returns true iff any of the search indexes or the triggers that keep them in step is missing.
bool searchIndexesMissing(Database& db);

// What buildSearchIndexes read.
struct SearchBuild {
  std::int64_t events = 0;
  std::int64_t books = 0;
};

// Drops what is left of the search indexes, makes them anew and fills them from the rows of the
// log and the book list, in one write transaction. Reads the three tables, never changes them.
// Needs the three tables.
SearchBuild buildSearchIndexes(Database& db);

}  // namespace store
