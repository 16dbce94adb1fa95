#include "platform/Md5Digest.h"

// windows.h first: the other Windows headers build on it.
#include <windows.h>

#include <bcrypt.h>

#include <stdexcept>

namespace platform {

Md5Bytes md5Digest(std::string_view data) {
  // The provider is opened once; a hash object is made per digest, so calls need no lock.
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, BCRYPT_MD5_ALGORITHM, nullptr, 0))) {
      handle = nullptr;
    }
    return handle;
  }();
  Md5Bytes digest{};
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Only a system without its cryptography provider fails here: nothing could be signed in.
  if (!provider || !BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0))) {
    throw std::runtime_error("no MD5 provider");
  }
  bool ok = true;
  while (ok && !data.empty()) {
    const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(data.size(), 1u << 30));
    ok = BCRYPT_SUCCESS(
        BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), piece, 0));
    data.remove_prefix(piece);
  }
  ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest.data(), digest.size(), 0));
  BCryptDestroyHash(hash);
  if (!ok) throw std::runtime_error("MD5 failed");
  return digest;
}

}  // namespace platform
