// The database schema: the three tables and their indexes, for `--init-db` and for tests. The
// service itself never creates tables.
#pragma once

#include <string_view>

namespace store {

class Database;

// The text of schema.sql: CREATE ... IF NOT EXISTS statements, so running it again changes nothing.
std::string_view schemaSql();

// Creates the missing tables and indexes; never touches existing rows.
void initSchema(Database& db);

}  // namespace store
