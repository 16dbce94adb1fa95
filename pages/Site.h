// What the server pages share: the home folder, the settings they read and the database
// connections. Built once by the host before the server starts; read-only afterwards (the
// connection pool is thread-safe).
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "HttpServer/Registry.h"
#include "pages/SignInDelay.h"
#include "store/BackupSchedule.h"
#include "store/ConnectionPool.h"

namespace pages {

// The name the pages show when `sitename` is not set.
inline constexpr const char* kDefaultSiteName = "记录簿借还系统";

// The settings of webserver.ini that the pages read.
struct SiteSettings {
  std::optional<std::string> adminPassword;  // `adminpassword`; nullopt when missing or empty
  // `overduedays`: a book lent out more calendar days than this is overdue; 0: no marking.
  std::int64_t overdueDays = 0;
  // `reports`: whether the pages offer the report's filter form and activity chart and the CSV
  // buttons.
  bool reports = false;
  // `sitename`: the system's name on the sign-in page, in the pages' titles and footers.
  std::string siteName = kDefaultSiteName;
  // `backupdir`, `backuphour` and `backupkeep`: the service's daily backups.
  store::BackupSettings backup = {};
  // `labelsheet`: the layout of the label sheets, "<columns>x<rows>" of a known layout; any
  // other value: the default.
  std::string labelSheet = "3x8";
};

struct Site {
  std::filesystem::path home;  // the program directory: vazur.db lives here
  // The settings as the server read them at its start; empty: every default.
  std::function<SiteSettings()> settings;
  // The time now; empty: the system clock. Tests fix it.
  std::function<std::time_t()> clock = {};
  // Connections to vazur.db kept across requests; shared by every copy of the Site.
  std::shared_ptr<store::ConnectionPool> databases = std::make_shared<store::ConnectionPool>();
  // Wrong operator passwords lately; shared by every copy of the Site.
  std::shared_ptr<SignInDelay> signInDelay = std::make_shared<SignInDelay>();
  // The backups of vazur.db; shared by every copy of the Site. Empty: the application makes
  // them, on the site's settings and clock.
  std::shared_ptr<store::BackupSchedule> backups = nullptr;
};

// The settings, the overdue limit in days (0: off), whether the report tools are on, and the time
// now, as `site` gives them.
SiteSettings siteSettings(const Site& site);
std::int64_t overdueDays(const Site& site);
bool reportsOn(const Site& site);
std::time_t siteNow(const Site& site);

// Registers every server page of the application.
void registerPages(HttpServer::Registry& registry, const Site& site);

}  // namespace pages
