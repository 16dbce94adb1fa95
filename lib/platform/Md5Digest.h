// The MD5 digest, from the platform's own implementation. Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace platform {

using Md5Bytes = std::array<std::uint8_t, 16>;

// The 16 bytes of the MD5 digest of `data`. Throws std::runtime_error where the platform's
// provider cannot be opened or fails (Windows' CNG); Linux's libmd cannot fail.
Md5Bytes md5Digest(std::string_view data);

}  // namespace platform
