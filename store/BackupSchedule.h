// The service's own backups: once a day, when the clock passes the set hour, a consistent copy of
// the database (store::backupDatabase) into a folder, named by the day, keeping the newest few;
// at a start, a copy at once when the newest one is older than a day (the service was off at
// the hour); and a copy on request. A thread of its own runs between start() and stop().
// Thread-safe: copies never overlap, and every public method may be called from any thread.
#pragma once

#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace store {

struct BackupSettings {
  std::filesystem::path folder = "backup";  // where the copies go; relative: beside the database
  std::optional<int> hour = 2;              // 0-23: the hour of the daily copy; nullopt: none
  int keep = 14;                            // the newest copies kept; older ones are removed
};

// What one copy came to.
struct BackupOutcome {
  bool ok = false;
  std::filesystem::path file;  // the copy's file
  std::string failure;         // why it failed; "" when ok
};

class BackupSchedule {
 public:
  // The time now: the system's, or one a test moves forward.
  using Clock = std::function<std::time_t()>;
  // Takes one record for the error log: every copy's outcome.
  using Tell = std::function<void(const std::string& record)>;

  static constexpr std::time_t kCatchUpAfterSeconds = 24 * 60 * 60;
  // The longest the thread sleeps between looks, so that a clock set forward is followed soon.
  static constexpr int kMaxSleepSeconds = 60;

  // Copies the database file `database` as `settings` (read before each look) say; `clock`
  // empty: the system's.
  BackupSchedule(std::filesystem::path database, std::function<BackupSettings()> settings,
                 Tell tell, Clock clock = {});
  BackupSchedule(const BackupSchedule&) = delete;
  BackupSchedule& operator=(const BackupSchedule&) = delete;
  ~BackupSchedule();

  // Starts the thread unless it runs: its first look is catchUp(), then runDue() at every hour.
  void start();
  // Stops the thread after the copy in hand.
  void stop();

  // Writes today's copy now, whatever the settings' hour.
  BackupOutcome backupNow();

  // The look of a start: with an hour set, writes a copy when the newest is older than
  // kCatchUpAfterSeconds or there is none; today's hour, when already past, counts as done.
  // Returns whether it tried.
  bool catchUp();

  // Writes today's copy when it is due: an hour set, that hour reached, and today's not yet
  // tried. Returns whether it tried.
  bool runDue();

  // When the newest copy in the folder was written; nullopt when there is none.
  std::optional<std::time_t> lastGood() const;

  // The folder the copies go to, as the settings say now.
  std::filesystem::path folder() const;

  // The file name of the copy of the day of `when` (local time): "vazur-YYYY-MM-DD.db".
  static std::string fileName(std::time_t when);

 private:
  BackupOutcome copyLocked(std::time_t now, const BackupSettings& settings);
  std::filesystem::path folderOf(const BackupSettings& settings) const;
  void run();

  std::filesystem::path database_;
  std::function<BackupSettings()> settings_;
  Tell tell_;
  Clock clock_;
  std::mutex copying_;      // held through a copy and the schedule's state below
  std::string triedDay_;    // the day, "YYYY-MM-DD", whose daily copy was tried or passed
  std::mutex threadMutex_;  // guards stopping_ and thread_
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace store
