#include "store/ConnectionPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "TestServer.h"
#include "store/Schema.h"

namespace {

namespace fs = std::filesystem;
using store::ConnectionPool;
using store::Database;

std::int64_t countBooks(Database& db) {
  return db.stepQuery("SELECT count(*) FROM UsrList")->at("count(*)").get<std::int64_t>();
}

class ConnectionPoolTest : public ::testing::Test {
 protected:
  fs::path file() const { return dir_.path() / "vazur.db"; }
  void makeDatabase(const fs::path& path, int books) {
    auto db = Database::openDatabase(path);
    store::initSchema(*db);
    for (int i = 0; i < books; ++i) db->exec("INSERT INTO UsrList (CID) VALUES (?)", {"b"});
  }

  testing_support::TempDir dir_;
};

TEST_F(ConnectionPoolTest, OpensInWalModeWithEveryCommitSynced) {
  makeDatabase(file(), 0);
  ConnectionPool pool;
  auto db = pool.take(file());
  EXPECT_EQ(db->stepQuery("PRAGMA journal_mode")->at("journal_mode"), "wal");
  EXPECT_EQ(db->stepQuery("PRAGMA synchronous")->at("synchronous"), 2);  // FULL
}

TEST_F(ConnectionPoolTest, GivenBackConnectionIsReusedWithItsTransactionRolledBack) {
  makeDatabase(file(), 0);
  ConnectionPool pool;
  Database* first;
  {
    auto db = pool.take(file());
    first = db.get();
    db->beginWrite();
    db->exec("INSERT INTO UsrList (CID) VALUES ('left open')");
  }
  auto again = pool.take(file());
  EXPECT_EQ(again.get(), first);
  EXPECT_FALSE(again->inTransaction());
  EXPECT_EQ(countBooks(*again), 0);
  // Two at once are two connections.
  auto other = pool.take(file());
  EXPECT_NE(other.get(), again.get());
}

TEST_F(ConnectionPoolTest, ReplacedOrDeletedFileIsNotReadThroughOldConnections) {
  if (!testing_support::openFilesCanBeReplaced()) {
    GTEST_SKIP() << "this system refuses to replace or delete a database file that is open";
  }
  makeDatabase(file(), 1);
  ConnectionPool pool;
  EXPECT_EQ(countBooks(*pool.take(file())), 1);

  makeDatabase(dir_.path() / "other.db", 2);
  fs::rename(dir_.path() / "other.db", file());
  EXPECT_EQ(countBooks(*pool.take(file())), 2);

  fs::remove(file());
  EXPECT_THROW(countBooks(*pool.take(file())), store::DatabaseError);  // new, empty file
  EXPECT_TRUE(fs::exists(file()));
}

TEST_F(ConnectionPoolTest, CloseLeavesTheWholeDatabaseInItsFile) {
  makeDatabase(file(), 0);
  ConnectionPool pool;
  {
    auto a = pool.take(file());
    auto b = pool.take(file());
    a->exec("INSERT INTO UsrList (CID) VALUES ('kept')");
    EXPECT_GT(fs::file_size(dir_.path() / "vazur.db-wal"), 0u);
  }
  pool.close();
  const fs::path wal = dir_.path() / "vazur.db-wal";
  EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0);
  // The file alone, without any log beside it, holds the row.
  fs::copy_file(file(), dir_.path() / "copy.db");
  EXPECT_EQ(countBooks(*Database::openDatabase(dir_.path() / "copy.db")), 1);
  // The pool is still usable after closing.
  EXPECT_EQ(countBooks(*pool.take(file())), 1);
}

}  // namespace

namespace {

// Writers of one pool queue in the process; every way a write ends must let the next one in at
// once (a gate left held would make it wait out the busy time-out and fail).
TEST_F(ConnectionPoolTest, EveryEndOfAWriteLetsTheNextWriterIn) {
  makeDatabase(file(), 0);
  ConnectionPool pool;
  const std::vector<std::function<void(Database&)>> ends = {
      [](Database& db) { db.commit(); },
      [](Database& db) { db.rollback(); },
      [](Database&) {},   // the lease ends with the transaction open
      [](Database& db) {  // a failed statement; SQLite may have ended the transaction itself
        EXPECT_THROW(db.exec("INSERT INTO NoSuchTable VALUES (1)"), store::DatabaseError);
      },
  };
  for (std::size_t i = 0; i < ends.size(); ++i) {
    auto held = pool.take(file());
    held->beginWrite();
    held->exec("INSERT INTO UsrList (CID) VALUES (?)", {std::to_string(i)});
    ends[i](*held);
    held.reset();
    const auto start = std::chrono::steady_clock::now();
    auto next = pool.take(file());
    next->beginWrite();
    next->commit();
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(store::kBusyTimeoutMillis / 2))
        << "end " << i;
  }
  EXPECT_EQ(countBooks(*pool.take(file())), 1);  // only the committed row
}

// A second writer waits for the first one's commit instead of failing.
TEST_F(ConnectionPoolTest, SecondWriterWaitsForTheFirst) {
  makeDatabase(file(), 0);
  ConnectionPool pool;
  auto first = pool.take(file());
  first->beginWrite();
  first->exec("INSERT INTO UsrList (CID) VALUES ('first')");
  std::thread second([&pool, this] {
    auto db = pool.take(file());
    db->beginWrite();
    db->exec("INSERT INTO UsrList (CID) VALUES ('second')");
    db->commit();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  first->commit();
  second.join();
  EXPECT_EQ(countBooks(*first), 2);
}

}  // namespace

namespace {

// Work handed in while another commit runs shares the next transaction; a failing work is undone
// alone and its failure reaches its own caller.
TEST_F(ConnectionPoolTest, WorkCommittedTogetherFailsAlone) {
  makeDatabase(file(), 0);
  ConnectionPool pool;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> firstRunning;
  std::thread first([&] {
    pool.writeTogether(file(), [&](Database& db) {
      db.exec("INSERT INTO UsrList (CID) VALUES ('first')");
      firstRunning.set_value();
      released.wait();  // the others hand their work in meanwhile
    });
  });
  firstRunning.get_future().wait();
  std::atomic<int> failures{0};
  std::vector<std::thread> others;
  for (int i = 0; i < 4; ++i) {
    others.emplace_back([&, i] {
      try {
        pool.writeTogether(file(), [i](Database& db) {
          db.exec("INSERT INTO UsrList (CID) VALUES (?)", {"other" + std::to_string(i)});
          if (i == 2) db.exec("INSERT INTO NoSuchTable VALUES (1)");
        });
      } catch (const store::DatabaseError&) {
        ++failures;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  release.set_value();
  first.join();
  for (auto& other : others) other.join();
  EXPECT_EQ(failures, 1);
  auto db = pool.take(file());
  EXPECT_EQ(countBooks(*db), 4);
  EXPECT_FALSE(db->stepQuery("SELECT 1 FROM UsrList WHERE CID = 'other2'"));
}

}  // namespace
