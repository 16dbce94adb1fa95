#include "pages/Passwords.h"

#include <stdexcept>

#include "HttpServer/Md5.h"
#include "HttpServer/Text.h"
#include "platform/Random.h"

namespace pages {

std::string operatorDigest(std::string_view signInName, std::string_view password) {
  std::string input;
  input.reserve(signInName.size() + password.size() + kPasswordSalt.size());
  input.append(signInName).append(password).append(kPasswordSalt);
  return HttpServer::md5Hex(input);
}

std::string oneTimeDigest(std::string_view signInName, std::string_view password) {
  return std::string(kOneTimePrefix) + operatorDigest(signInName, password);
}

std::string newOneTimePassword() {
  // No 0/O, 1/l/I: the password is read off a screen and typed.
  static constexpr std::string_view kAlphabet =
      "abcdefghjkmnpqrstuvwxyzACDEFGHJKLMNPQRTUVWXY346789";
  std::string password;
  while (password.size() < kOneTimePasswordCharacters) {
    unsigned char byte = 0;
    if (!platform::secureRandom(&byte, 1)) throw std::runtime_error("no random bytes");
    // Bytes past the last whole run of the alphabet are skipped, so every letter is as likely.
    if (byte >= 256 - 256 % kAlphabet.size()) continue;
    password += kAlphabet[byte % kAlphabet.size()];
  }
  return password;
}

bool digestMatches(std::string_view stored, std::string_view computed) {
  return HttpServer::iequals(stored, computed);
}

const char* passwordStateText(std::string_view stored) {
  if (stored.empty()) return "未设置";
  return stored.starts_with(kOneTimePrefix) ? "一次性密码" : "已设置";
}

std::string adminPassword(const Site& site) {
  std::optional<std::string> setting = siteSettings(site).adminPassword;
  return setting && !setting->empty() ? *setting : std::string(kDefaultAdminPassword);
}

}  // namespace pages
