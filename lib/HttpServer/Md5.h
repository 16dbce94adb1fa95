// MD5 digests (RFC 1321) for session ids, entity tags, password digests and event signatures.
// Safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace HttpServer {

// The MD5 digest of `data` as 32 upper-case hexadecimal digits.
std::string md5Hex(std::string_view data);

}  // namespace HttpServer
