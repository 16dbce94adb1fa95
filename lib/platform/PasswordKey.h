// PBKDF2-HMAC-SHA256 (RFC 8018), from the platform's own cryptography: the slow, salted key a
// stored password is kept as. Thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The `length` bytes that PBKDF2-HMAC-SHA256 derives from `password` and `salt` in `iterations`
// rounds; throws std::runtime_error when the platform cannot derive them.
std::string pbkdf2Sha256(std::string_view password, std::string_view salt, unsigned iterations,
                         std::size_t length);

}  // namespace platform
