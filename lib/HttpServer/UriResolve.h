// Reference resolution of RFC 3986 (section 5.2), used to make redirect targets absolute.
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace HttpServer {

// Returns true iff `ref` begins with a scheme and ":" (for example "http:" or "mailto:").
bool hasScheme(std::string_view ref);

// The target URI of `ref` resolved against the absolute URI `base`.
std::string resolveReference(std::string_view base, std::string_view ref);

}  // namespace HttpServer
