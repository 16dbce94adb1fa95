#include "platform/Random.h"

// windows.h first: the other Windows headers build on it.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <limits>

namespace platform {

bool secureRandom(unsigned char* out, std::size_t size) {
  while (size > 0) {
    const ULONG piece =
        static_cast<ULONG>(std::min<std::size_t>(size, std::numeric_limits<ULONG>::max()));
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    out += piece;
    size -= piece;
  }
  return true;
}

}  // namespace platform
