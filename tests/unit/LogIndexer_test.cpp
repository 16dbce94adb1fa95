#include "store/LogIndexer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestServer.h"
#include "store/Schema.h"

namespace {

using store::Database;

constexpr const char* kAddEvents =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
    "INSERT INTO OperationLog (CIDBook, NameBook, Operation) "
    "SELECT printf('%010d', i), CASE WHEN i % 3 = 0 THEN '张伟' ELSE 'Ab' END, '借出' FROM n";

std::int64_t single(Database& db, const std::string& sql) {
  return db.stepQuery(sql)->begin()->get<std::int64_t>();
}

// Waits until the index covers every event, as long as a loaded machine may need.
bool caughtUp(Database& db) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    const store::LogSearchState state = store::logSearchState(db);
    if (state.upto == state.newest) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A tail past the bound is taken in while the writer still writes; a short one once the writer
// is idle; both counted as LIKE counts them, and nothing told for so few events.
TEST(LogIndexer, TakesInTheTailInTheBackground) {
  testing_support::TempDir dir;
  const std::filesystem::path file = dir.path() / "vazur.db";
  auto db = Database::openDatabase(file);
  store::initSchema(*db);
  std::vector<std::string> told;
  std::mutex toldMutex;
  store::LogIndexer indexer(
      std::make_shared<store::ConnectionPool>(), file,
      [&](const std::string& line) {
        std::lock_guard lock(toldMutex);
        told.push_back(line);
      },
      [&](const std::string& line) {
        std::lock_guard lock(toldMutex);
        told.push_back(line);
      });
  for (const std::int64_t events :
       {std::int64_t{store::LogIndexer::kTailBoundEvents} + 500, std::int64_t{7}}) {
    SCOPED_TRACE(events);
    db->exec(kAddEvents, {events});
    ASSERT_TRUE(caughtUp(*db));
    EXPECT_EQ(single(*db, "SELECT rows FROM LogGram WHERE gram = '张伟'"),
              single(*db, "SELECT count(*) FROM OperationLog WHERE NameBook LIKE '%张伟%'"));
    EXPECT_EQ(single(*db, "SELECT count(*) FROM LogSearch WHERE LogSearch MATCH '\"000\"'"),
              single(*db, "SELECT count(*) FROM OperationLog"));
  }
  std::lock_guard lock(toldMutex);
  EXPECT_TRUE(told.empty());
}

// Lines told and reported by an indexer's thread, and a wait for them.
class Lines {
 public:
  store::LogIndexer::Tell into(std::vector<std::string>& lines) {
    return [this, &lines](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines.push_back(line);
    };
  }
  // Waits until `lines` holds `count` lines; false after as long as a loaded machine may need.
  bool await(const std::vector<std::string>& lines, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      if (copy(lines).size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::vector<std::string> copy(const std::vector<std::string>& lines) {
    std::lock_guard lock(mutex_);
    return lines;
  }

 private:
  std::mutex mutex_;
};

// Damage that another tool may do: each is reported once, the indexes made anew in the
// background, and the log caught up with its counts as LIKE counts them.
TEST(LogIndexer, MakesDamagedIndexesAnewAndReportsIt) {
  struct Case {
    const char* damage;
    const char* problem;
  };
  const Case cases[] = {
      {"DELETE FROM LogSearchMark", "mark"},
      {"UPDATE BookSearch_config SET v = 5 WHERE k = 'version'", "settings"},
      {"DROP TRIGGER BookSearchReplaced", "missing"},
      {"DROP TABLE LogSearchMark", "missing"},
      {"DROP TRIGGER LogSearchInsert; CREATE TRIGGER LogSearchInsert AFTER INSERT ON OperationLog "
       "BEGIN SELECT 1; END",
       "differs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    testing_support::TempDir dir;
    const std::filesystem::path file = dir.path() / "vazur.db";
    auto db = Database::openDatabase(file);
    store::initSchema(*db);
    db->exec(kAddEvents, {std::int64_t{30}});
    db->execScript(c.damage);
    ASSERT_EQ(store::searchIndexState(*db).kind, store::SearchIndexState::Kind::kDamaged);
    Lines lines;
    std::vector<std::string> told;
    std::vector<std::string> reported;
    {
      store::LogIndexer indexer(std::make_shared<store::ConnectionPool>(), file, lines.into(told),
                                lines.into(reported));
      ASSERT_TRUE(lines.await(reported, 2));
      ASSERT_TRUE(caughtUp(*db));
    }
    EXPECT_EQ(store::searchIndexState(*db).kind, store::SearchIndexState::Kind::kWhole);
    EXPECT_EQ(single(*db, "SELECT rows FROM LogGram WHERE gram = '张伟'"), 10);
    const std::vector<std::string> seen = lines.copy(reported);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0].find("are damaged"), std::string::npos) << seen[0];
    EXPECT_NE(seen[0].find(c.problem), std::string::npos) << seen[0];
    EXPECT_NE(seen[1].find("were made over 0 books"), std::string::npos) << seen[1];
  }
}

// A failure that lasts is reported once however often the indexer tries, and its end once.
TEST(LogIndexer, ReportsAFailureOnceAndWhenItClears) {
  testing_support::TempDir dir;
  const std::filesystem::path file = dir.path() / "vazur.db";
  auto db = Database::openDatabase(file);
  store::initSchema(*db);
  db->execScript(
      "CREATE TRIGGER Blocker BEFORE INSERT ON LogGram BEGIN SELECT RAISE(ABORT, 'blocked'); END");
  Lines lines;
  std::vector<std::string> told;
  std::vector<std::string> reported;
  store::LogIndexer indexer(std::make_shared<store::ConnectionPool>(), file, lines.into(told),
                            lines.into(reported));
  db->exec(kAddEvents, {std::int64_t{10}});
  ASSERT_TRUE(lines.await(reported, 1));
  // Several more looks at the same failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(4 * store::LogIndexer::kPollMillis));
  EXPECT_EQ(lines.copy(reported).size(), 1u);
  db->execScript("DROP TRIGGER Blocker");
  ASSERT_TRUE(caughtUp(*db));
  ASSERT_TRUE(lines.await(reported, 2));
  const std::vector<std::string> seen = lines.copy(reported);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].find("blocked"), std::string::npos) << seen[0];
  EXPECT_NE(seen[1].find("up to date again"), std::string::npos) << seen[1];
}

}  // namespace
