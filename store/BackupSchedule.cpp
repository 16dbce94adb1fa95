/*
 * Makes dated copies of a database file and prunes the old ones, on request or from a thread that
 * sleeps at most a minute between looks at the clock. backupNow(), catchUp() and runDue() decide
 * whether a copy is wanted and hand over to copyLocked(), which writes the file, reports the
 * outcome and removes the surplus. copying_ is held across the decision and its copy, while
 * threadMutex_ covers the thread's start, stop and sleep, so stop() can signal during a copy.
 * triedDay_ lives only in memory; after a restart catchUp() judges by the write times of the files
 * in the folder.
 */
#include "store/BackupSchedule.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/Files.h"
#include "platform/Time.h"
#include "store/Backup.h"

namespace store {

namespace {

constexpr std::string_view kPrefix = "vazur-";
constexpr std::string_view kSuffix = ".db";
constexpr std::string_view kDatePattern = "dddd-dd-dd";  // d: a digit

constexpr const char* kWrittenText = "数据库已备份：";
constexpr const char* kFailedText = "数据库备份失败：";

std::tm localParts(std::time_t when) {
  std::tm local{};
  platform::localTime(when, local);
  return local;
}

// Month and day are zero-padded, so comparing these texts compares days: 2024-09-30 sorts before
// 2024-10-01.
std::string dayOf(std::time_t when) {
  const std::tm local = localParts(when);
  char day[32];
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  return day;
}

// Whether `name` is one that fileName() gives: only such files are ever removed.
bool isCopyName(std::string_view name) {
  // 6 + 10 + 3 = 19 characters; the exact length also keeps the index loop below inside both
  // texts.
  if (name.size() != kPrefix.size() + kDatePattern.size() + kSuffix.size() ||
      !name.starts_with(kPrefix) || !name.ends_with(kSuffix)) {
    return false;
  }
  const std::string_view date = name.substr(kPrefix.size(), kDatePattern.size());
  for (std::size_t i = 0; i < date.size(); ++i) {
    const bool digit = date[i] >= '0' && date[i] <= '9';
    if (kDatePattern[i] == 'd' ? !digit : date[i] != kDatePattern[i]) return false;
  }
  return true;
}

// The copies in `folder`, oldest first (their names sort by day); none when it is missing.
std::vector<std::filesystem::path> copiesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> copies;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    // An entry whose type cannot be read gives false and is skipped; the next increment sets error
    // afresh, so only a failed step ends the walk.
    if (isCopyName(platform::utf8Name(it->path().filename())) && it->is_regular_file(error)) {
      copies.push_back(it->path());
    }
  }
  std::sort(copies.begin(), copies.end());
  return copies;
}

std::time_t toTimeT(std::filesystem::file_time_type when) {
  return std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(when));
}

std::filesystem::file_time_type toFileTime(std::time_t when) {
  return std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(when));
}

// Seconds from `now` to one second past the next full hour of local time.
int secondsPastNextHour(std::time_t now) {
  const std::tm local = localParts(now);
  // At 14:59:30 this is 3600 - 3570 + 1 = 31, on the full hour 3601. The extra second puts the
  // wake-up inside the new hour, not on its edge.
  return 3600 - (local.tm_min * 60 + local.tm_sec) + 1;
}

}  // namespace

// settings and tell must not be empty, as they are called unchecked. settings runs without
// copying_ held, so two threads may call it at once.
BackupSchedule::BackupSchedule(std::filesystem::path database,
                               std::function<BackupSettings()> settings, Tell tell, Clock clock)
    : database_(std::move(database)),
      settings_(std::move(settings)),
      tell_(std::move(tell)),
      clock_(clock ? std::move(clock) : [] { return std::time(nullptr); }) {}

BackupSchedule::~BackupSchedule() { stop(); }

void BackupSchedule::start() {
  std::lock_guard lock(threadMutex_);
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

// The thread is moved out under the lock but joined after it is released: run() needs threadMutex_
// to see stopping_, so joining with it held would deadlock. A second call finds nothing to join.
void BackupSchedule::stop() {
  std::thread ending;
  {
    std::lock_guard lock(threadMutex_);
    stopping_ = true;
    ending = std::move(thread_);
  }
  wake_.notify_all();
  if (ending.joinable()) ending.join();
}

std::string BackupSchedule::fileName(std::time_t when) {
  return std::string(kPrefix) + dayOf(when) + std::string(kSuffix);
}

std::filesystem::path BackupSchedule::folderOf(const BackupSettings& settings) const {
  // An absolute folder replaces the database's.
  return database_.parent_path() / settings.folder;
}

std::filesystem::path BackupSchedule::folder() const { return folderOf(settings_()); }

// Leaves triedDay_ alone, so the daily copy still comes; within one day both have the same name
// and the later replaces the earlier.
BackupOutcome BackupSchedule::backupNow() {
  const BackupSettings settings = settings_();
  std::lock_guard lock(copying_);
  return copyLocked(clock_(), settings);
}

bool BackupSchedule::catchUp() {
  const BackupSettings settings = settings_();
  if (!settings.hour) return false;
  std::lock_guard lock(copying_);
  const std::time_t now = clock_();
  // The copy made now stands for today's, when its hour has passed while the service was off.
  if (localParts(now).tm_hour >= *settings.hour) triedDay_ = dayOf(now);
  const std::optional<std::time_t> last = lastGood();
  if (last && now - *last <= kCatchUpAfterSeconds) return false;
  copyLocked(now, settings);
  return true;
}

bool BackupSchedule::runDue() {
  const BackupSettings settings = settings_();
  if (!settings.hour) return false;
  std::lock_guard lock(copying_);
  const std::time_t now = clock_();
  const std::string today = dayOf(now);
  // With hour 2, 01:59 is too early and 02:00 is due. Testing for "not before" instead of "equal"
  // still catches a day whose clock jumps from 1 to 3.
  if (localParts(now).tm_hour < *settings.hour || triedDay_ == today) return false;
  // Set before the copy, so a failed one is not tried again at each wake-up but on the next day.
  triedDay_ = today;
  copyLocked(now, settings);
  return true;
}

// The caller holds copying_. tell_ runs under it too, so it must not call backupNow(), catchUp()
// or runDue(), which would lock it again.
BackupOutcome BackupSchedule::copyLocked(std::time_t now, const BackupSettings& settings) {
  const std::filesystem::path folder = folderOf(settings);
  BackupOutcome outcome{.file = folder / fileName(now), .failure = {}};
  try {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
      throw std::runtime_error("cannot make the folder " + platform::utf8Name(folder) + ": " +
                               error.message());
    }
    backupDatabase(database_, outcome.file);
    // The copy's time is the clock's, which tests move: lastGood() reads it back.
    std::filesystem::last_write_time(outcome.file, toFileTime(now), error);
  } catch (const std::exception& failure) {
    outcome.failure = failure.what();
    tell_(kFailedText + platform::utf8Name(outcome.file) + "\r\n" + outcome.failure);
    return outcome;
  }
  outcome.ok = true;
  std::string record = kWrittenText + platform::utf8Name(outcome.file);
  const std::vector<std::filesystem::path> copies = copiesIn(folder);
  // At least one copy stays, even when keep is 0 or negative; the cast then never sees a negative
  // number.
  const std::size_t keep = static_cast<std::size_t>(std::max(settings.keep, 1));
  // Adding on the left avoids an unsigned wrap below zero: 16 copies with keep 14 remove indexes 0
  // and 1, 3 copies remove none.
  for (std::size_t i = 0; i + keep < copies.size(); ++i) {
    std::error_code error;
    std::filesystem::remove(copies[i], error);
    record += (error ? "\r\n未能删除旧备份：" : "\r\n已删除旧备份：") +
              platform::utf8Name(copies[i].filename()) +
              (error ? "（" + error.message() + "）" : std::string());
  }
  tell_(record);
  return outcome;
}

// Takes no lock, because catchUp() calls it with copying_ already held.
std::optional<std::time_t> BackupSchedule::lastGood() const {
  std::optional<std::time_t> newest;
  for (const std::filesystem::path& copy : copiesIn(folder())) {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(copy, error);
    if (error) continue;
    const std::time_t when = toTimeT(written);
    if (!newest || when > *newest) newest = when;
  }
  return newest;
}

void BackupSchedule::run() {
  catchUp();
  std::unique_lock lock(threadMutex_);
  while (!stopping_) {
    const int seconds = std::min(kMaxSleepSeconds, secondsPastNextHour(clock_()));
    if (wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return stopping_; })) break;
    // Released during the copy, so that stop() can set stopping_ without waiting for the copy to
    // end; the loop sees it on the next check.
    lock.unlock();
    runDue();
    lock.lock();
  }
}

}  // namespace store
