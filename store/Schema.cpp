#include "store/Schema.h"

#include "store/Database.h"

namespace store {

namespace detail {
extern const std::string_view kSchemaSql;  // store/schema.sql, carried by the build
}

std::string_view schemaSql() { return detail::kSchemaSql; }

void initSchema(Database& db) { db.execScript(schemaSql()); }

}  // namespace store
