// What a start needs of the home besides the settings: the log folder and a database the pages
// can use. Run on the server thread at each start, before the server is made.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace host {

// The start's error text for a database file the service cannot use, followed by its path.
inline constexpr const char* kInvalidDatabaseText = "数据库文件无效：";
// The error-log note of a database file made at start, followed by its path.
inline constexpr const char* kDatabaseCreatedText = "数据库文件不存在，已新建：";

// Makes the log folder where it is missing; makes vazur.db with its tables and indexes where the
// file is missing (and tells `note`), and gives an existing one the tables added since it was
// made. Returns the error text that stops the start for a file that
// is no database or lacks the three tables; nullopt when the home can serve.
std::optional<std::string> prepareHome(const std::filesystem::path& home,
                                       const std::function<void(const std::string&)>& note);

}  // namespace host
