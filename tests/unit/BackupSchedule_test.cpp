#include "store/BackupSchedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestServer.h"
#include "store/Database.h"
#include "store/Schema.h"

namespace {

using store::BackupSchedule;
using store::BackupSettings;

std::time_t localTime(int year, int month, int day, int hour, int minute = 0, int second = 0) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

void touch(const std::filesystem::path& file) { std::ofstream(file) << "x"; }

// A home with a database of a few rows and a schedule on a clock the test moves.
class Home {
 public:
  explicit Home(BackupSettings settings = {}) : settings_(std::move(settings)) {
    auto db = store::Database::openDatabase(database());
    store::initSchema(*db);
    db->exec(
        "INSERT INTO UsrList (CID, Name) VALUES ('0000000101', '张三'), ('0000000102', '李四')");
    schedule_ = std::make_unique<BackupSchedule>(
        database(), [this] { return settings_; },
        [this](const std::string& record) {
          std::lock_guard lock(mutex_);
          records_.push_back(record);
        },
        [this] { return now_.load(); });
  }

  std::filesystem::path database() const { return dir_.path() / "vazur.db"; }
  std::filesystem::path folder() const { return dir_.path() / "backup"; }
  BackupSchedule& schedule() { return *schedule_; }
  void setNow(std::time_t now) { now_ = now; }

  // The names in the backup folder, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder(), error)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::string> records() {
    std::lock_guard lock(mutex_);
    return records_;
  }

 private:
  testing_support::TempDir dir_;
  BackupSettings settings_;
  std::atomic<std::time_t> now_{0};
  std::mutex mutex_;
  std::vector<std::string> records_;
  std::unique_ptr<BackupSchedule> schedule_;  // last: its thread ends first
};

// The clock moved forward through two days: the copy comes once a day, at the hour, and a day
// the service ran past without looking is still copied when it looks.
TEST(BackupSchedule, CopiesOnceADayWhenTheClockPassesTheHour) {
  Home home;
  struct Step {
    std::time_t now;
    bool tried;
    std::vector<std::string> files;
  };
  const Step steps[] = {
      {localTime(2026, 3, 1, 1, 59, 59), false, {}},
      {localTime(2026, 3, 1, 2, 0, 0), true, {"vazur-2026-03-01.db"}},
      {localTime(2026, 3, 1, 2, 0, 30), false, {"vazur-2026-03-01.db"}},
      {localTime(2026, 3, 1, 23, 59, 59), false, {"vazur-2026-03-01.db"}},
      {localTime(2026, 3, 2, 0, 0, 0), false, {"vazur-2026-03-01.db"}},
      {localTime(2026, 3, 2, 1, 59, 0), false, {"vazur-2026-03-01.db"}},
      {localTime(2026, 3, 2, 2, 0, 1), true, {"vazur-2026-03-01.db", "vazur-2026-03-02.db"}},
      // The machine slept through 3 March: the look of 4 March copies at once.
      {localTime(2026, 3, 4, 9, 15),
       true,
       {"vazur-2026-03-01.db", "vazur-2026-03-02.db", "vazur-2026-03-04.db"}},
      {localTime(2026, 3, 4, 10, 0),
       false,
       {"vazur-2026-03-01.db", "vazur-2026-03-02.db", "vazur-2026-03-04.db"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::ctime(&step.now));
    home.setNow(step.now);
    EXPECT_EQ(home.schedule().runDue(), step.tried);
    EXPECT_EQ(home.files(), step.files);
  }
  EXPECT_EQ(home.schedule().lastGood(), localTime(2026, 3, 4, 9, 15));
  const std::vector<std::string> records = home.records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2], "数据库已备份：" + (home.folder() / "vazur-2026-03-04.db").string());
}

// The copy is a whole database: SQLite finds it sound and it holds the rows.
TEST(BackupSchedule, TheCopyIsAWholeDatabase) {
  Home home;
  home.setNow(localTime(2026, 3, 1, 12));
  const store::BackupOutcome outcome = home.schedule().backupNow();
  ASSERT_TRUE(outcome.ok) << outcome.failure;
  EXPECT_EQ(outcome.file, home.folder() / "vazur-2026-03-01.db");
  auto copy = store::Database::openDatabase(outcome.file);
  EXPECT_EQ(copy->stepQuery("PRAGMA integrity_check")->begin()->get<std::string>(), "ok");
  EXPECT_EQ(copy->stepQuery("SELECT group_concat(Name, ',') AS names FROM UsrList")
                ->at("names")
                .get<std::string>(),
            "张三,李四");
}

// Only the newest `keep` copies stay, and only files named as copies are ever removed.
TEST(BackupSchedule, KeepsTheNewestCopiesAndNothingElseIsRemoved) {
  Home home(BackupSettings{.keep = 3});
  std::filesystem::create_directories(home.folder());
  const std::vector<std::string> foreign = {"notes.txt", "vazur-2026-02-01.db.old",
                                            "vazur-2026-2-01.db", "vazur-2026-02-0x.db",
                                            "vazur-0001-01-01.db-wal"};
  for (const std::string& name : foreign) touch(home.folder() / name);
  std::filesystem::create_directory(home.folder() / "vazur-0001-01-01.db");  // a folder
  for (int day = 1; day <= 6; ++day) {
    home.setNow(localTime(2026, 3, day, 2, 30));
    ASSERT_TRUE(home.schedule().runDue());
  }
  std::vector<std::string> expected = foreign;
  expected.insert(expected.end(), {"vazur-0001-01-01.db", "vazur-2026-03-04.db",
                                   "vazur-2026-03-05.db", "vazur-2026-03-06.db"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(home.files(), expected);
  EXPECT_NE(home.records().back().find("已删除旧备份：vazur-2026-03-03.db"), std::string::npos);
}

// A start copies at once when the newest copy is more than a day old, or there is none; a
// copy made after the hour stands for that day's.
TEST(BackupSchedule, AStartCatchesUpAMissedDay) {
  struct Case {
    const char* name;
    std::optional<std::time_t> lastCopy;
    std::time_t start;
    bool copied;
    bool dueLaterThatDay;  // whether the day's own copy is still to come
  };
  const std::time_t start = localTime(2026, 3, 10, 9);
  const Case cases[] = {
      {"no copy yet", std::nullopt, start, true, false},
      {"a copy 25 hours old", start - 25 * 3600, start, true, false},
      {"a copy 23 hours old", start - 23 * 3600, start, false, false},
      {"before the hour, a copy 23 hours old", localTime(2026, 3, 9, 2), localTime(2026, 3, 10, 1),
       false, true},
      {"before the hour, a copy two days old", localTime(2026, 3, 8, 2), localTime(2026, 3, 10, 1),
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home home;
    if (c.lastCopy) {
      home.setNow(*c.lastCopy);
      ASSERT_TRUE(home.schedule().backupNow().ok);
    }
    home.setNow(c.start);
    EXPECT_EQ(home.schedule().catchUp(), c.copied);
    EXPECT_EQ(home.schedule().lastGood(), c.copied ? c.start : c.lastCopy);
    home.setNow(std::max(c.start, localTime(2026, 3, 10, 2, 0, 5)));
    EXPECT_EQ(home.schedule().runDue(), c.dueLaterThatDay);
  }
}

// Without an hour there is no daily copy and no catching up; a copy asked for is still made.
TEST(BackupSchedule, AnEmptyHourTurnsTheDailyCopyOff) {
  Home home(BackupSettings{.hour = std::nullopt});
  for (const std::time_t now :
       {localTime(2026, 3, 1, 1), localTime(2026, 3, 1, 2), localTime(2026, 3, 5, 23)}) {
    home.setNow(now);
    EXPECT_FALSE(home.schedule().catchUp());
    EXPECT_FALSE(home.schedule().runDue());
  }
  EXPECT_FALSE(std::filesystem::exists(home.folder()));
  EXPECT_TRUE(home.schedule().backupNow().ok);
  EXPECT_EQ(home.files(), std::vector<std::string>{"vazur-2026-03-05.db"});
}

// A folder that cannot be written: the failure is told, with the reason, and nothing counts as
// a copy; the next day tries again.
TEST(BackupSchedule, AFolderThatCannotBeWrittenIsTold) {
  Home home;
  touch(home.folder());  // a file where the folder should be
  home.setNow(localTime(2026, 3, 1, 3));
  EXPECT_TRUE(home.schedule().runDue());
  const store::BackupOutcome outcome = home.schedule().backupNow();
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(outcome.failure.find("cannot make the folder"), std::string::npos) << outcome.failure;
  EXPECT_EQ(home.schedule().lastGood(), std::nullopt);
  const std::vector<std::string> records = home.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records[0].starts_with("数据库备份失败：" +
                                     (home.folder() / "vazur-2026-03-01.db").string() + "\r\n"))
      << records[0];
  std::filesystem::remove(home.folder());
  home.setNow(localTime(2026, 3, 2, 3));
  EXPECT_TRUE(home.schedule().runDue());
  EXPECT_EQ(home.files(), std::vector<std::string>{"vazur-2026-03-02.db"});
}

// The thread: its first look catches up, and stop() ends it at once, also while it sleeps.
TEST(BackupSchedule, TheThreadCatchesUpAtItsStartAndStops) {
  Home home;
  home.setNow(localTime(2026, 3, 1, 12));
  home.schedule().start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!home.schedule().lastGood() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto stopping = std::chrono::steady_clock::now();
  home.schedule().stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(5));
  EXPECT_EQ(home.files(), std::vector<std::string>{"vazur-2026-03-01.db"});
}

}  // namespace
