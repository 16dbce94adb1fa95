#include "HttpServer/Md5.h"

#include <openssl/evp.h>

#include <cassert>

namespace HttpServer {

namespace {

constexpr std::size_t kMd5Bytes = 16;

}  // namespace

std::string md5Hex(std::string_view data) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const int ok = EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
  // MD5 is built into every libcrypto; a failure here means a broken installation.
  assert(ok == 1 && length == kMd5Bytes);
  (void)ok;
  std::string hex;
  hex.reserve(2 * kMd5Bytes);
  for (std::size_t i = 0; i < length; ++i) {
    hex += kHexDigits[digest[i] >> 4];
    hex += kHexDigits[digest[i] & 0x0F];
  }
  return hex;
}

}  // namespace HttpServer
