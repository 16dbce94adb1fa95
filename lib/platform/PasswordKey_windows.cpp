/*
 * Derives the key through Windows' CNG: the first call opens an HMAC-SHA256 provider that later
 * calls share, and each call then fills a string of its own.
 */
#include "platform/PasswordKey.h"

// windows.h first: the other Windows headers build on it.
#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

namespace platform {

std::string pbkdf2Sha256(std::string_view password, std::string_view salt, unsigned iterations,
                         std::size_t length) {
  // The provider is opened once; deriving needs no lock.
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                    BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
      // The static is initialised once, so a failed open is remembered as null and later calls
      // throw as well instead of trying again.
      handle = nullptr;
    }
    return handle;
  }();
  if (!provider) throw std::runtime_error("no HMAC-SHA256 provider");
  std::string key(length, '\0');
  // CNG declares its input pointers non-const although it only reads them, hence the const_casts.
  const NTSTATUS status = BCryptDeriveKeyPBKDF2(
      provider, reinterpret_cast<PUCHAR>(const_cast<char*>(password.data())),
      static_cast<ULONG>(password.size()), reinterpret_cast<PUCHAR>(const_cast<char*>(salt.data())),
      static_cast<ULONG>(salt.size()), iterations, reinterpret_cast<PUCHAR>(key.data()),
      static_cast<ULONG>(key.size()), 0);
  if (!BCRYPT_SUCCESS(status)) throw std::runtime_error("PBKDF2 failed");
  return key;
}

}  // namespace platform
