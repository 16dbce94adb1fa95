// What the server pages share: the home folder and the settings they read. Built once by the
// host before the server starts; read-only afterwards.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "HttpServer/Registry.h"

namespace pages {

struct Site {
  std::filesystem::path home;  // the program directory: vazur.db lives here
  // The `adminpassword` setting as the server read it at its start; nullopt when missing or empty.
  std::function<std::optional<std::string>()> adminPasswordSetting;
};

// Registers every server page of the application.
void registerPages(HttpServer::Registry& registry, const Site& site);

}  // namespace pages
