// The settings of "webserver.ini" in the home folder, read once per server start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace host {

struct Config {
  std::uint16_t port = 80;
  std::optional<std::string> adminPassword;  // absent when the key is missing or empty
  std::optional<std::uint64_t> maxUpload;    // bytes; absent when not set or not a number
  std::optional<std::string> ip;             // bind address; absent (all interfaces) when empty
  bool trustProxy = false;  // believe X-Forwarded-* from a loopback peer (a proxy on this machine)
  std::size_t maxConnections = 1000;  // connections open at once; more are closed
  std::size_t maxExports = 2;         // table downloads running at once; more wait or get 503
  // Calendar days a book may stay out before the lists mark it overdue; 0: no marking.
  std::int64_t overdueDays = 0;
  bool requestLog = true;  // the request log in the log folder; "requestlog=0" turns it off
  int logDays = 90;        // days of request and failure log files kept; 0: every file
  bool reports = false;    // the report's filter form and chart, and the lists' CSV buttons
  // The system's name on the pages; an empty value keeps the default.
  std::string siteName = "记录簿借还系统";
  // The service's daily backups: the folder (relative: in the home), the hour (nullopt: none)
  // and how many copies are kept.
  std::string backupDir = "backup";
  std::optional<int> backupHour = 2;
  int backupKeep = 14;
  // The layout of the label sheets labels.vexa prints on ("3x8"); the pages know the layouts.
  std::string labelSheet = "3x8";
};

// Reads `file`: section "SERVER" matched without letter case, keys exactly. A missing file,
// key, empty value or a value that is not a port number leaves the default; an empty
// "backuphour" turns the daily backup off.
Config readConfig(const std::filesystem::path& file);

}  // namespace host
