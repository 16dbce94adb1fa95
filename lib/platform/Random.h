// The operating system's source of secure random bytes. Thread-safe.
#pragma once

#include <cstddef>

namespace platform {

// Fills `size` bytes at `out`; false when the source failed (nothing can then be trusted).
bool secureRandom(unsigned char* out, std::size_t size);

}  // namespace platform
