/*
 * Fills the buffer from getrandom, looping because one call may deliver fewer bytes than asked or
 * be interrupted by a signal.
 */
#include "platform/Random.h"

#include <sys/random.h>

#include <cerrno>

namespace platform {

bool secureRandom(unsigned char* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = getrandom(out + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace platform
