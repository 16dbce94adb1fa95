// Status lines' text part: the code and its reason phrase. Pure function; safe from any thread.
#pragma once

#include <string>

namespace HttpServer {

// "<code> <phrase>", e.g. "404 Not Found"; a code the server does not know gives
// "<code> Unknown Status".
std::string statusText(int code);

}  // namespace HttpServer
