/*
 * Each append takes the lock, works out the day, prunes if the day is new, picks or frees a file
 * and writes the line. Request logs rotate by choosing another file name, while the failure log
 * keeps its name and has its old content renamed away. Errors from the file system calls made here
 * are swallowed, so trouble with rotation or pruning does not stop the append.
 */
#include "LogFiles.h"

#include <chrono>
#include <ctime>
#include <system_error>

#include "platform/Files.h"
#include "platform/Time.h"

namespace host {

namespace {

constexpr std::string_view kFailures = "failures";

// Whether `name` starts with a date YYYYMMDD at `at`; the date then goes to `day`.
bool dateAt(const std::string& name, std::size_t at, std::string& day) {
  if (name.size() < at + 8) return false;
  for (std::size_t i = at; i < at + 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  day = name.substr(at, 8);
  return true;
}

std::string dateOf(std::time_t time) {
  std::tm local{};
  platform::localTime(time, local);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

std::uintmax_t sizeOf(const std::filesystem::path& file) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  // A missing file counts as empty, which is what ends the search in withRoom.
  return error ? 0 : size;
}

}  // namespace

LogFiles::LogFiles(std::filesystem::path folder, Clock clock)
    : folder_(std::move(folder)), clock_(std::move(clock)) {}

void LogFiles::keepDays(int days) {
  std::lock_guard lock(mutex_);
  keptDays_ = days;
  // Forgetting the last pruning makes the next append apply the new number of days, even on the
  // same day.
  pruned_.clear();
}

void LogFiles::maxFileBytes(std::uintmax_t bytes) {
  std::lock_guard lock(mutex_);
  maxBytes_ = bytes;
}

std::string LogFiles::today() const { return dateOf(clock_()); }

std::filesystem::path LogFiles::withRoom(const std::string& base) const {
  std::filesystem::path file = folder_ / (base + ".log");
  // The size is checked before the write, so a file may pass the limit by its last line. The limit
  // must be above 0, or no file would ever have room.
  for (int part = 2; sizeOf(file) >= maxBytes_; ++part) {
    file = folder_ / (base + "-" + std::to_string(part) + ".log");
  }
  return file;
}

void LogFiles::prune(const std::string& day) {
  if (day == pruned_) return;
  // Noted before the work, so a folder that cannot be read is not tried again for every line that
  // day.
  pruned_ = day;
  if (keptDays_ <= 0) return;
  // The first day kept: noon keeps the count of days right across a change of clocks.
  std::tm local{};
  platform::localTime(clock_(), local);
  local.tm_hour = 12;
  // mktime normalises a day below 1: with 3 days kept on 20240301 the day becomes -1, which is
  // 20240228, the first of the three kept days.
  local.tm_mday -= keptDays_ - 1;
  const std::string firstKept = dateOf(std::mktime(&local));
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder_, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = platform::utf8Name(it->path().filename());
    if (!name.ends_with(".log")) continue;
    std::string fileDay;
    const bool dated =
        dateAt(name, 0, fileDay) || (name.starts_with(std::string(kFailures) + "-") &&
                                     dateAt(name, kFailures.size() + 1, fileDay));
    // Dates of eight digits sort as text in calendar order. The current failures.log carries no
    // date, so it is never removed here.
    if (!dated || fileDay >= firstKept) continue;
    std::error_code ignored;
    std::filesystem::remove(it->path(), ignored);
  }
}

void LogFiles::appendRequest(std::string_view line) {
  std::lock_guard lock(mutex_);
  const std::string day = today();
  prune(day);
  platform::appendOnce(withRoom(day), line);
}

void LogFiles::appendFailure(std::string_view line) {
  std::lock_guard lock(mutex_);
  const std::string day = today();
  prune(day);
  const std::filesystem::path current = folder_ / (std::string(kFailures) + ".log");
  std::error_code error;
  if (failuresDay_.empty() && std::filesystem::exists(current, error)) {
    // A failures.log from before this start: its day is that of its last change.
    const auto written = std::filesystem::last_write_time(current, error);
    if (!error) {
      // File times may count from another epoch than the system clock, so the file's age is taken
      // on its own clock and applied to the system time now.
      const auto system = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
          written - std::filesystem::file_time_type::clock::now() +
          std::chrono::system_clock::now());
      failuresDay_ = dateOf(std::chrono::system_clock::to_time_t(system));
    }
  }
  // The kept file is named after the day of its last line, not today, so that prune counts its age
  // correctly.
  if (!failuresDay_.empty() && (failuresDay_ != day || sizeOf(current) >= maxBytes_)) {
    const std::string base = std::string(kFailures) + "-" + failuresDay_;
    std::filesystem::path kept = folder_ / (base + ".log");
    for (int part = 2; std::filesystem::exists(kept, error); ++part) {
      kept = folder_ / (base + "-" + std::to_string(part) + ".log");
    }
    // If the rename fails, the line below still goes to the old file.
    std::filesystem::rename(current, kept, error);
  }
  platform::appendOnce(current, line);
  failuresDay_ = day;
}

}  // namespace host
