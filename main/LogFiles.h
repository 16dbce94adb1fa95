// The request and failure logs in the log folder, rotated by day and by size and kept for a
// number of days: the request log in YYYYMMDD.log, the failure log in failures.log; a file that
// reaches kMaxLogFileBytes goes on in YYYYMMDD-2.log (-3, ...), and a failures.log of an earlier
// day, or a full one, is renamed failures-YYYYMMDD.log (-2, ...) after the day of its last line.
// Files of days before the kept ones are removed once a day. Thread-safe: one append at a time.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace host {

class LogFiles {
 public:
  using Clock = std::function<std::time_t()>;
  static constexpr std::uintmax_t kMaxLogFileBytes = 64ull * 1024 * 1024;
  static constexpr int kDefaultKeptDays = 90;

  // Logs into `folder` (which the caller makes); `clock` gives the time now.
  explicit LogFiles(
      std::filesystem::path folder, Clock clock = [] { return std::time(nullptr); });
  LogFiles(const LogFiles&) = delete;
  LogFiles& operator=(const LogFiles&) = delete;

  // How many days of files to keep, today's included; 0 keeps every file.
  void keepDays(int days);
  // Lets tests rotate small files.
  void maxFileBytes(std::uintmax_t bytes);

  // Appends `line` to today's request log, in one write.
  void appendRequest(std::string_view line);
  // Appends `line` to the failure log, in one write.
  void appendFailure(std::string_view line);

 private:
  // Today's date as YYYYMMDD, local time.
  std::string today() const;
  // Removes the files of days before the kept ones once a day. Needs the lock.
  void prune(const std::string& day);
  // `base` + ".log", or the first of `base`-2.log, -3, ... that has room. Needs the lock.
  std::filesystem::path withRoom(const std::string& base) const;

  std::filesystem::path folder_;
  Clock clock_;
  std::mutex mutex_;
  int keptDays_ = kDefaultKeptDays;
  std::uintmax_t maxBytes_ = kMaxLogFileBytes;
  std::string pruned_;       // the day of the last pruning
  std::string failuresDay_;  // the day of failures.log's last line, "" when unknown
};

}  // namespace host
