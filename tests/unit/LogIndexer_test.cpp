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
  store::LogIndexer indexer(std::make_shared<store::ConnectionPool>(), file,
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

}  // namespace
