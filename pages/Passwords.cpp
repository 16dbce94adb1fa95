#include "pages/Passwords.h"

#include "HttpServer/Md5.h"
#include "HttpServer/Text.h"

namespace pages {

std::string operatorDigest(std::string_view signInName, std::string_view password) {
  std::string input;
  input.reserve(signInName.size() + password.size() + kPasswordSalt.size());
  input.append(signInName).append(password).append(kPasswordSalt);
  return HttpServer::md5Hex(input);
}

bool digestMatches(std::string_view stored, std::string_view computed) {
  return HttpServer::iequals(stored, computed);
}

std::string adminPassword(const Site& site) {
  std::optional<std::string> setting = siteSettings(site).adminPassword;
  return setting && !setting->empty() ? *setting : std::string(kDefaultAdminPassword);
}

}  // namespace pages
