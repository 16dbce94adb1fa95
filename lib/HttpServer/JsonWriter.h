// Writes JSON values in the server's two output forms: pretty (CR LF, four blanks per level,
// UTF-8 as it stands) and compact (no white space, everything outside ASCII as \u escapes).
// Pure function; safe from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace HttpServer {

// The JSON text of `value`. Object members come in ascending byte order of their names; an
// empty array is written as an empty object; numbers use "%.14g".
std::string toJson(const nlohmann::json& value, bool pretty);

}  // namespace HttpServer
