/*
 * Spells the platform's MD5 digest as hexadecimal text, two digits for each byte.
 */
#include "HttpServer/Md5.h"

#include "platform/Md5Digest.h"

namespace HttpServer {

std::string md5Hex(std::string_view data) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  const platform::Md5Bytes digest = platform::md5Digest(data);
  std::string hex;
  hex.reserve(2 * digest.size());
  for (std::uint8_t byte : digest) {
    // High half first, so byte 0xA7 becomes "A7".
    hex += kHexDigits[byte >> 4];
    hex += kHexDigits[byte & 0x0F];
  }
  return hex;
}

}  // namespace HttpServer
