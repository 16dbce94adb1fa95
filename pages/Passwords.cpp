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
  if (site.adminPasswordSetting) {
    if (auto setting = site.adminPasswordSetting(); setting && !setting->empty()) return *setting;
  }
  return std::string(kDefaultAdminPassword);
}

}  // namespace pages
