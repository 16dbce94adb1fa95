#include "Config.h"

#include <ini.h>
#include <strings.h>

#include <charconv>
#include <cstring>
#include <limits>

namespace host {

namespace {

constexpr std::int64_t kMaxOverdueDays = 36500;

template <class Number>
std::optional<Number> parseNumber(const char* text) {
  Number value{};
  const char* end = text + std::strlen(text);
  auto [stop, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || stop != end || text == end) return std::nullopt;
  return value;
}

int onEntry(void* user, const char* section, const char* name, const char* value) {
  auto& config = *static_cast<Config*>(user);
  if (strcasecmp(section, "SERVER") != 0) return 1;
  if (std::strcmp(name, "port") == 0) {
    config.port = parseNumber<std::uint16_t>(value).value_or(80);
  } else if (std::strcmp(name, "adminpassword") == 0) {
    config.adminPassword = *value ? std::optional<std::string>(value) : std::nullopt;
  } else if (std::strcmp(name, "ip") == 0) {
    config.ip = *value ? std::optional<std::string>(value) : std::nullopt;
  } else if (std::strcmp(name, "trustproxy") == 0) {
    config.trustProxy = std::strcmp(value, "1") == 0;
  } else if (std::strcmp(name, "maxupload") == 0) {
    config.maxUpload = parseNumber<std::uint64_t>(value);
  } else if (std::strcmp(name, "maxconnections") == 0) {
    // No connection at all would be no service: 0 keeps the default like any other bad value.
    config.maxConnections = parseNumber<std::size_t>(value).value_or(0);
    if (config.maxConnections == 0) config.maxConnections = Config{}.maxConnections;
  } else if (std::strcmp(name, "sitename") == 0) {
    config.siteName = *value ? std::string(value) : Config{}.siteName;
  } else if (std::strcmp(name, "reports") == 0) {
    config.reports = std::strcmp(value, "1") == 0;
  } else if (std::strcmp(name, "overduedays") == 0) {
    // A hundred years is beyond any lending; more, or no number, leaves the marking off.
    const auto days = parseNumber<std::int64_t>(value);
    config.overdueDays =
        days && *days >= 0 && *days <= kMaxOverdueDays ? *days : Config{}.overdueDays;
  }
  return 1;
}

}  // namespace

Config readConfig(const std::filesystem::path& file) {
  Config config;
  // A file that cannot be read, or a line that does not parse, keeps what was read so far.
  ini_parse(file.c_str(), onEntry, &config);
  return config;
}

}  // namespace host
