/*
 * Checks that rows written under a WriteTransaction stay only if commit ran, however the scope is
 * left. Each case runs its body in a fresh transaction on a real database file, then counts the
 * rows and writes through a second connection that shares the same gate. That second write shows
 * that the first transaction let go of its locks.
 */
#include "store/WriteTransaction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include "TestServer.h"

namespace {

using store::Database;
using store::WriteTransaction;

class WriteTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = Database::openDatabase(file());
    db_->exec("CREATE TABLE t(x TEXT NOT NULL)");
    db_->shareWriteGate(&gate_);
  }

  std::filesystem::path file() const { return dir_.path() / "vazur.db"; }
  std::int64_t rows() { return db_->stepQuery("SELECT count(*) AS n FROM t")->at("n"); }

  testing_support::TempDir dir_;
  // Declared before db_ so that it outlives the connection, which was given its address.
  std::timed_mutex gate_;
  std::unique_ptr<Database> db_;  // closed before the folder goes
};

struct Thrown : std::runtime_error {
  Thrown() : std::runtime_error("thrown inside") {}
};

TEST_F(WriteTransactionTest, KeepsOnlyWhatWasCommitted) {
  struct Case {
    const char* name;
    std::function<void(Database&, WriteTransaction&)> body;
    bool throws;
    std::int64_t rowsAfter;
  };
  const Case cases[] = {
      {"committed",
       [](Database& db, WriteTransaction& tx) {
         db.exec("INSERT INTO t VALUES ('a')");
         tx.commit();
       },
       false, 1},
      {"left without a commit",
       [](Database& db, WriteTransaction&) { db.exec("INSERT INTO t VALUES ('a')"); }, false, 0},
      {"an exception after a write",
       [](Database& db, WriteTransaction&) {
         db.exec("INSERT INTO t VALUES ('a')");
         throw Thrown();
       },
       true, 0},
      {"a statement that fails after a write",
       [](Database& db, WriteTransaction&) {
         db.exec("INSERT INTO t VALUES ('a')");
         // Breaks the NOT NULL rule, so exec throws and the earlier 'a' has to vanish too.
         db.exec("INSERT INTO t VALUES (NULL)");
       },
       true, 0},
      {"an exception after the commit",
       [](Database& db, WriteTransaction& tx) {
         db.exec("INSERT INTO t VALUES ('a')");
         tx.commit();
         throw Thrown();
       },
       true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, including the 'b' from the second connection, so each
    // count starts at 0.
    db_->exec("DELETE FROM t");
    bool threw = false;
    try {
      // Lives inside the try block so that its destructor has run before the checks below, on a
      // normal exit and on a throw.
      WriteTransaction tx(*db_);
      c.body(*db_, tx);
    } catch (const std::exception&) {
      threw = true;
    }
    EXPECT_EQ(threw, c.throws);
    EXPECT_FALSE(db_->inTransaction());
    EXPECT_EQ(rows(), c.rowsAfter);
    // The write lock is free again: another connection on the same gate writes at once.
    auto other = Database::openDatabase(file());
    other->shareWriteGate(&gate_);
    WriteTransaction next(*other);
    other->exec("INSERT INTO t VALUES ('b')");
    next.commit();
    // Read through the first connection: a committed case goes from 1 to 2, a rolled-back one from
    // 0 to 1.
    EXPECT_EQ(rows(), c.rowsAfter + 1);
  }
}

}  // namespace
