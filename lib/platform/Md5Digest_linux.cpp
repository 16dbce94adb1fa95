/*
 * Hashes the text with libmd in one update; the assertion guarantees that the digest exactly fills
 * the returned array.
 */
#include "platform/Md5Digest.h"

#include <md5.h>

namespace platform {

Md5Bytes md5Digest(std::string_view data) {
  static_assert(MD5_DIGEST_LENGTH == sizeof(Md5Bytes));
  MD5_CTX context;
  MD5Init(&context);
  MD5Update(&context, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  Md5Bytes digest;
  MD5Final(digest.data(), &context);
  return digest;
}

}  // namespace platform
