#include "HomeSetup.h"

#include "platform/Files.h"
#include "store/Database.h"
#include "store/Schema.h"

namespace host {

std::optional<std::string> prepareHome(const std::filesystem::path& home,
                                       const std::function<void(const std::string&)>& note) {
  std::error_code ec;
  // A log folder that cannot be made leaves the request log off, as before; never a failed start.
  std::filesystem::create_directory(home / "log", ec);
  const std::filesystem::path file = home / "vazur.db";
  const std::string name = platform::utf8Name(file);
  const bool existed = std::filesystem::exists(file, ec);
  try {
    auto db = store::Database::openDatabase(file);
    if (!existed) {
      store::initSchema(*db);
      note(kDatabaseCreatedText + name);
      return std::nullopt;
    }
    if (!store::hasTables(*db)) return kInvalidDatabaseText + name;
    // A database made by an older version lacks the service's own table (Settings).
    db->execScript(store::schemaSql());
  } catch (const std::exception&) {
    // Not a database, or one that cannot be read: the pages could only fail.
    return kInvalidDatabaseText + name;
  }
  return std::nullopt;
}

}  // namespace host
