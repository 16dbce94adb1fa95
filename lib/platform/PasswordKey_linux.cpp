/*
 * Derives the key with Nettle in a single call that writes straight into the returned string,
 * whose size tells Nettle how many bytes to produce.
 */
#include <nettle/pbkdf2.h>

#include "platform/PasswordKey.h"

namespace platform {

std::string pbkdf2Sha256(std::string_view password, std::string_view salt, unsigned iterations,
                         std::size_t length) {
  std::string key(length, '\0');
  pbkdf2_hmac_sha256(password.size(), reinterpret_cast<const std::uint8_t*>(password.data()),
                     iterations, salt.size(), reinterpret_cast<const std::uint8_t*>(salt.data()),
                     key.size(), reinterpret_cast<std::uint8_t*>(key.data()));
  return key;
}

}  // namespace platform
