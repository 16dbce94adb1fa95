// What the server pages share: the home folder, the settings they read and the database
// connections. Built once by the host before the server starts; read-only afterwards (the
// connection pool is thread-safe).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "HttpServer/Registry.h"
#include "pages/SignInDelay.h"
#include "store/ConnectionPool.h"

namespace pages {

struct Site {
  std::filesystem::path home;  // the program directory: vazur.db lives here
  // The `adminpassword` setting as the server read it at its start; nullopt when missing or empty.
  std::function<std::optional<std::string>()> adminPasswordSetting;
  // Connections to vazur.db kept across requests; shared by every copy of the Site.
  std::shared_ptr<store::ConnectionPool> databases = std::make_shared<store::ConnectionPool>();
  // Wrong operator passwords lately; shared by every copy of the Site.
  std::shared_ptr<SignInDelay> signInDelay = std::make_shared<SignInDelay>();
};

// Registers every server page of the application.
void registerPages(HttpServer::Registry& registry, const Site& site);

}  // namespace pages
