#include "HttpServer/Md5.h"

#include <md5.h>

#include <cstdint>

namespace HttpServer {

std::string md5Hex(std::string_view data) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  MD5_CTX context;
  MD5Init(&context);
  MD5Update(&context, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  std::uint8_t digest[MD5_DIGEST_LENGTH];
  MD5Final(digest, &context);
  std::string hex;
  hex.reserve(2 * MD5_DIGEST_LENGTH);
  for (std::uint8_t byte : digest) {
    hex += kHexDigits[byte >> 4];
    hex += kHexDigits[byte & 0x0F];
  }
  return hex;
}

}  // namespace HttpServer
