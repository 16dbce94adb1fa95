#include "Config.h"

#include <charconv>
#include <limits>

#include "IniFile.h"

namespace host {

namespace {

constexpr std::int64_t kMaxOverdueDays = 36500;
constexpr int kMaxLogDays = 36500;
constexpr int kLastHour = 23;

template <class Number>
std::optional<Number> parseNumber(std::string_view text) {
  Number value{};
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || stop != end || text.empty()) return std::nullopt;
  return value;
}

bool isServerSection(std::string_view section) {
  constexpr std::string_view kServer = "SERVER";
  if (section.size() != kServer.size()) return false;
  for (std::size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != kServer[i]) return false;
  }
  return true;
}

void onEntry(Config& config, std::string_view section, std::string_view name,
             std::string_view value) {
  if (!isServerSection(section)) return;
  if (name == "port") {
    config.port = parseNumber<std::uint16_t>(value).value_or(80);
  } else if (name == "adminpassword") {
    config.adminPassword = value.empty() ? std::nullopt : std::optional<std::string>(value);
  } else if (name == "ip") {
    config.ip = value.empty() ? std::nullopt : std::optional<std::string>(value);
  } else if (name == "trustproxy") {
    config.trustProxy = value == "1";
  } else if (name == "maxupload") {
    config.maxUpload = parseNumber<std::uint64_t>(value);
  } else if (name == "maxconnections") {
    // No connection at all would be no service: 0 keeps the default like any other bad value.
    config.maxConnections = parseNumber<std::size_t>(value).value_or(0);
    if (config.maxConnections == 0) config.maxConnections = Config{}.maxConnections;
  } else if (name == "maxexports") {
    // No export at all would take the buttons away without a word: 0 keeps the default too.
    config.maxExports = parseNumber<std::size_t>(value).value_or(0);
    if (config.maxExports == 0) config.maxExports = Config{}.maxExports;
  } else if (name == "sitename") {
    config.siteName = value.empty() ? Config{}.siteName : std::string(value);
  } else if (name == "requestlog") {
    config.requestLog = value != "0";
  } else if (name == "logdays") {
    // Beyond a hundred years, or no number: the default.
    const auto days = parseNumber<int>(value);
    config.logDays = days && *days >= 0 && *days <= kMaxLogDays ? *days : Config{}.logDays;
  } else if (name == "labelsheet") {
    config.labelSheet = value.empty() ? Config{}.labelSheet : std::string(value);
  } else if (name == "reports") {
    config.reports = value == "1";
  } else if (name == "backupdir") {
    config.backupDir = value.empty() ? Config{}.backupDir : std::string(value);
  } else if (name == "backuphour") {
    // Empty turns the backups off; a value that is no hour keeps them at the default one.
    const auto hour = parseNumber<int>(value);
    config.backupHour = value.empty()                              ? std::nullopt
                        : hour && *hour >= 0 && *hour <= kLastHour ? hour
                                                                   : Config{}.backupHour;
  } else if (name == "backupkeep") {
    const auto keep = parseNumber<int>(value);
    config.backupKeep = keep && *keep >= 1 ? *keep : Config{}.backupKeep;
  } else if (name == "overduedays") {
    // A hundred years is beyond any lending; more, or no number, leaves the marking off.
    const auto days = parseNumber<std::int64_t>(value);
    config.overdueDays =
        days && *days >= 0 && *days <= kMaxOverdueDays ? *days : Config{}.overdueDays;
  }
}

}  // namespace

Config readConfig(const std::filesystem::path& file) {
  Config config;
  // A file that cannot be read, or a line that does not parse, keeps what was read so far.
  readIniFile(file, [&config](std::string_view section, std::string_view name,
                              std::string_view value) { onEntry(config, section, name, value); });
  return config;
}

}  // namespace host
