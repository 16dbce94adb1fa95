/*
 * Runs the SQLite wrapper and the schema functions against real database files, each test in a
 * directory of its own. Tests get a connection from openDatabase(), often through
 * openWithSchema(), change data with exec() or execScript(), and judge the outcome by the rows
 * they read back or by the code of the DatabaseError thrown. The transaction and concurrency tests
 * open the same file through several connections, because what was committed, and who holds the
 * write lock, shows only from a second one. Some of those compare elapsed time with
 * kBusyTimeoutMillis or with a fixed sleep, so changing these delays means changing the bounds
 * too.
 */
#include "store/Database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "store/Schema.h"

namespace {

namespace fs = std::filesystem;
using store::Database;
using store::DatabaseError;
using store::Params;
using store::Row;

// A fresh directory per test, removed with everything in it afterwards.
class DatabaseTest : public ::testing::Test {
 protected:
  // The process id keeps test processes running side by side apart, and the counter separates the
  // tests within one process. Process ids are reused, so a directory left by an earlier run is
  // cleared before the new one is made.
  void SetUp() override {
    static std::atomic<int> counter{0};
    dir_ = fs::temp_directory_path() / ("recordbook-db-" + std::to_string(platform::processId()) +
                                        "-" + std::to_string(counter++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // The connections are locals of the test bodies and are closed by the time this runs. The
  // error_code overload keeps a failed removal from throwing and so failing a test that passed.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Only names the path: the file comes into being when a test opens or writes it, which lets
  // tests start from a missing file.
  fs::path file() const { return dir_ / "vazur.db"; }

  // The caller owns the connection. A test that ignores the result closes it at once and keeps
  // just the file with its tables, ready for connections of its own.
  std::unique_ptr<Database> openWithSchema() {
    auto db = Database::openDatabase(file());
    store::initSchema(*db);
    return db;
  }

  fs::path dir_;
};

std::vector<std::string> columnsOf(Database& db, const std::string& table) {
  std::vector<std::string> names;
  for (const Row& row :
       db.getTable("SELECT name FROM pragma_table_info(?) ORDER BY cid", {table})) {
    names.push_back(row.at("name").get<std::string>());
  }
  return names;
}

// A table name cannot be bound as a value, so it is joined into the SQL; pass fixed names only.
// The result column has no alias and is therefore found under the expression's own text, count(*).
std::int64_t countRows(Database& db, const std::string& table) {
  return db.stepQuery("SELECT count(*) FROM " + table)->at("count(*)").get<std::int64_t>();
}

// ---- Schema ----

TEST_F(DatabaseTest, SchemaCreatesTheThreeTablesWithTheirColumns) {
  auto db = openWithSchema();
  struct Case {
    const char* table;
    std::vector<std::string> columns;
  };
  const Case cases[] = {
      {"UsrList", {"AutoID", "CID", "RID", "Name", "Mobile", "TimeBorrow", "BorrowReason"}},
      {"Operators", {"AutoID", "CID", "Name", "Password", "Role"}},
      {"OperationLog",
       {"AutoID", "CIDBook", "NameBook", "CIDOperator", "NameOperator", "CIDBorrow", "NameBorrow",
        "Operation", "TimeOP", "BorrowReason", "Signature", "UndoOf"}},
      {"Borrowers", {"AutoID", "CID", "Name", "Department", "Mobile"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    // Comparing whole vectors checks the order as well as the names, so a column added to the
    // schema has to be added to the list above at the same position.
    EXPECT_EQ(columnsOf(*db, c.table), c.columns);
  }
}

TEST_F(DatabaseTest, SchemaRunTwiceKeepsRows) {
  auto db = openWithSchema();
  db->exec("INSERT INTO UsrList (CID) VALUES (?)", {"0012345678"});
  store::initSchema(*db);
  EXPECT_EQ(countRows(*db, "UsrList"), 1);
}

TEST_F(DatabaseTest, AnOlderDatabaseGetsTheNewColumnsAndTheBorrowersAtStartWithItsRowsKept) {
  // Builds the older layout by hand: OperationLog without UndoOf, Operators without Role, and no
  // Borrowers table, with one row in each of the first two to show that existing data survives.
  auto db = Database::openDatabase(file());
  db->execScript(
      "CREATE TABLE UsrList (AutoID INTEGER PRIMARY KEY, CID TEXT, RID TEXT, Name TEXT, "
      "Mobile TEXT, TimeBorrow TEXT, BorrowReason TEXT);"
      "CREATE TABLE Operators (AutoID INTEGER PRIMARY KEY, CID TEXT, Name TEXT, Password TEXT);"
      "CREATE TABLE OperationLog (AutoID INTEGER PRIMARY KEY, CIDBook TEXT, NameBook TEXT, "
      "CIDOperator TEXT, NameOperator TEXT, CIDBorrow TEXT, NameBorrow TEXT, Operation TEXT, "
      "TimeOP TEXT, BorrowReason TEXT, Signature TEXT);"
      "INSERT INTO OperationLog (CIDBook, Operation, TimeOP) "
      "VALUES ('0012345678', '借出', '2024-03-01 09:00:00');"
      "INSERT INTO Operators (CID, Name, Password) VALUES ('0000000001', '王五', 'D');");
  // createIndexes() also brings the tables up to date. SQLite reports an error when a column is
  // added that already exists, so the second call gets through only if the function sees that the
  // work is done.
  store::createIndexes(*db);
  store::createIndexes(*db);  // at the next start: nothing more to add
  EXPECT_EQ(columnsOf(*db, "OperationLog").back(), "UndoOf");
  // Every operator of before keeps working as one.
  EXPECT_EQ(db->getTable("SELECT * FROM Operators"), (std::vector<Row>{{{"AutoID", 1},
                                                                        {"CID", "0000000001"},
                                                                        {"Name", "王五"},
                                                                        {"Password", "D"},
                                                                        {"Role", "operator"}}}));
  EXPECT_EQ(columnsOf(*db, "Borrowers").size(), 5u);
  const auto rows = db->getTable("SELECT * FROM OperationLog");
  // UndoOf is missing here on purpose: a Row leaves NULL columns out, so the old entry equals this
  // only if the new column is NULL for it. The columns the INSERT did not name are absent for the
  // same reason.
  const Row expected = {{"AutoID", 1},
                        {"CIDBook", "0012345678"},
                        {"Operation", "借出"},
                        {"TimeOP", "2024-03-01 09:00:00"}};
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], expected);
}

// ---- Opening ----

TEST_F(DatabaseTest, MissingFileIsCreatedEmptyAndFirstStatementFails) {
  ASSERT_FALSE(fs::exists(file()));
  auto db = Database::openDatabase(file());
  EXPECT_TRUE(fs::exists(file()));
  // Written as try and catch rather than EXPECT_THROW because both the message and the code are
  // checked: the failure must be the missing table, not a failure to open the file.
  try {
    db->stepQuery("SELECT count(*) FROM UsrList");
    FAIL() << "a statement on the empty file succeeded";
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("no such table"), std::string::npos) << e.what();
    EXPECT_EQ(e.code(), SQLITE_ERROR);
  }
  // sqlite_master can be read even in an empty database. The zero shows that nothing was created
  // in the file and that the connection still works after the failed statement.
  EXPECT_EQ(db->stepQuery("SELECT count(*) FROM sqlite_master")->at("count(*)"), 0);
}

TEST_F(DatabaseTest, UnopenableFileThrows) {
  // Opening creates a missing file but not a missing parent folder.
  EXPECT_THROW(Database::openDatabase(dir_ / "no-such-dir" / "vazur.db"), DatabaseError);
  EXPECT_THROW(Database::openDatabase(dir_), DatabaseError);  // a directory
}

TEST_F(DatabaseTest, FileThatIsNoDatabaseFailsOnFirstStatement) {
  std::ofstream(file()) << "this is not a database file, just some text that is long enough";
  auto db = Database::openDatabase(file());
  // SQLite looks at the file's content only when a statement needs it, so openDatabase() has to
  // succeed here and the bad content comes to light at the first query.
  EXPECT_THROW(db->stepQuery("SELECT count(*) FROM UsrList"), DatabaseError);
}

// ---- Rows ----

TEST_F(DatabaseTest, RowsMapSelectListNamesToTypedValuesAndLeaveNullOut) {
  auto db = openWithSchema();
  // Gives both ways to a NULL: TimeBorrow is set to it, and Mobile is simply not named. Both must
  // be absent from the Row.
  db->exec("INSERT INTO UsrList (CID, Name, TimeBorrow) VALUES (?, ?, NULL)", {"0012345678", "A"});
  // Covers the sources of a key and of a value: plain columns, an alias, and an expression without
  // alias, which is keyed by its own text. The blob x'6162' arrives as the string of its bytes,
  // "ab".
  const auto rows = db->getTable(
      "SELECT AutoID, CID, Name AS owner, Mobile, TimeBorrow, 2.5 AS half, x'6162' AS raw, "
      "length(CID) FROM UsrList");
  ASSERT_EQ(rows.size(), 1u);
  const Row expected = {{"AutoID", 1}, {"CID", "0012345678"}, {"owner", "A"},
                        {"half", 2.5}, {"raw", "ab"},         {"length(CID)", 10}};
  EXPECT_EQ(rows[0], expected);
  EXPECT_TRUE(rows[0].at("AutoID").is_number_integer());
  EXPECT_TRUE(rows[0].at("CID").is_string());  // leading zero kept: text, not a number
  EXPECT_FALSE(rows[0].contains("Mobile"));
  EXPECT_FALSE(rows[0].contains("TimeBorrow"));
}

// The export's texts are what a Row's values print as (dump() for numbers, "" for NULL), for
// every kind of value, a NUL inside a text included.
TEST_F(DatabaseTest, RowTextsAreTheTextsOfTheRowsValues) {
  auto db = openWithSchema();
  struct Case {
    const char* value;
    std::string text;
  };
  // The less obvious entries are the smallest 64-bit integer, which must not lose digits by
  // passing through a double; 1.0, which must stay distinct from the integer 1; and char(97, 0,
  // 98), whose expected text is given its length, 3, so that it does not end at the NUL.
  const Case cases[] = {
      {"42", "42"},
      {"-9223372036854775807 - 1", "-9223372036854775808"},
      {"2.5", "2.5"},
      {"1.0", "1.0"},
      {"1e300", "1e+300"},
      {"'张伟 \"x\"'", "张伟 \"x\""},
      {"char(97, 0, 98)", std::string("a\0b", 3)},
      {"x'616263'", "abc"},
      {"x''", ""},
      {"''", ""},
      {"NULL", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string sql = std::string("SELECT 'first', ") + c.value + " AS v";
    const Row row = *db->stepQuery(sql);
    const auto found = row.find("v");
    // Rebuilds the export text from the Row. An absent key stands for NULL and gives an empty
    // text. Strings are taken as they are, because dump() would put quotes around them and escape
    // their content; numbers go through dump().
    const std::string fromRow = found == row.end()   ? std::string()
                                : found->is_string() ? found->get<std::string>()
                                                     : found->dump();
    int rows = 0;
    // The views are compared within the callback and not kept. The ASSERT in it leaves only the
    // lambda, not the test.
    db->forEachRowTexts(sql, {}, [&](std::span<const std::string_view> texts) {
      ++rows;
      ASSERT_EQ(texts.size(), 2u);
      EXPECT_EQ(texts[0], "first");
      EXPECT_EQ(texts[1], c.text);
      EXPECT_EQ(texts[1], fromRow);
    });
    // Without this count the test would pass even if the callback was not called at all.
    EXPECT_EQ(rows, 1);
  }
}

TEST_F(DatabaseTest, CountIsReadUnderItsSpelling) {
  auto db = openWithSchema();
  EXPECT_EQ(db->stepQuery("SELECT count(*) FROM UsrList")->at("count(*)"), 0);
  db->exec("INSERT INTO UsrList (CID) VALUES ('1')");
  db->exec("INSERT INTO UsrList (CID) VALUES ('2')");
  const auto row = db->stepQuery("SELECT count(*) FROM UsrList");
  EXPECT_EQ(*row, Row({{"count(*)", 2}}));
}

TEST_F(DatabaseTest, TextIsStoredAndReadBackExactly) {
  auto db = openWithSchema();
  const std::string texts[] = {
      "O'Brien",
      "say \"hi\"",
      "<b>&amp;</b>",
      "100% _x_",
      "张三",
      "",
      "0012345678",
      "a\r\nb\tc",
      "--; DROP TABLE UsrList",
      std::string("nul\0byte", 8),
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    db->exec("DELETE FROM UsrList");
    db->exec("INSERT INTO UsrList (CID, Name) VALUES (?, ?)", {"1", text});
    // The text goes through binding twice, once to be stored and once to be searched for, so a
    // change in either direction finds no row. For the empty text this also shows that it is not
    // stored as NULL, which no = comparison matches.
    const auto row = db->stepQuery("SELECT Name FROM UsrList WHERE Name = ?", {text});
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->at("Name").get<std::string>(), text);
  }
}

TEST_F(DatabaseTest, ParamsBindEachKind) {
  auto db = openWithSchema();
  const auto row = db->stepQuery("SELECT ? AS i, ? AS r, ? AS t, ? AS n, typeof(?) AS k",
                                 {std::int64_t{-7}, 0.25, "x", nullptr, "5"});
  // The key n is absent because nullptr binds NULL. The type of "5" is text: a string of digits is
  // not turned into a number, which would cost card numbers their leading zeros.
  EXPECT_EQ(*row, Row({{"i", -7}, {"r", 0.25}, {"t", "x"}, {"k", "text"}}));
}

TEST_F(DatabaseTest, NoMatchGivesEmptyListOrNothing) {
  auto db = openWithSchema();
  EXPECT_TRUE(db->getTable("SELECT * FROM UsrList WHERE CID = ?", {"1"}).empty());
  EXPECT_FALSE(db->stepQuery("SELECT * FROM UsrList WHERE CID = ?", {"1"}).has_value());
}

TEST_F(DatabaseTest, GetTableKeepsTheDatabaseOrder) {
  auto db = openWithSchema();
  // The rows get the AutoIDs 1, 2 and 3 for b, c and a, so descending order gives a, c, b. That is
  // neither ascending nor descending by CID, so sorting by value in between would be noticed.
  for (const char* cid : {"b", "c", "a"}) db->exec("INSERT INTO UsrList (CID) VALUES (?)", {cid});
  const auto rows = db->getTable("SELECT CID FROM UsrList ORDER BY AutoID DESC");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].at("CID"), "a");
  EXPECT_EQ(rows[1].at("CID"), "c");
  EXPECT_EQ(rows[2].at("CID"), "b");
}

// A statement left mid-step would keep the table locked and DROP TABLE would fail.
TEST_F(DatabaseTest, StepQueryStopsAfterTheFirstRowAndReleasesTheStatement) {
  auto db = openWithSchema();
  for (const char* cid : {"1", "2", "3"}) db->exec("INSERT INTO UsrList (CID) VALUES (?)", {cid});
  const auto row = db->stepQuery("SELECT CID FROM UsrList ORDER BY AutoID");
  EXPECT_EQ(*row, Row({{"CID", "1"}}));
  EXPECT_NO_THROW(db->exec("DROP TABLE UsrList"));
}

// ---- Failures ----

TEST_F(DatabaseTest, FailedStatementThrowsAndCanRunAgain) {
  auto db = openWithSchema();
  db->exec("CREATE TABLE Unique1 (k TEXT UNIQUE)");
  const std::string insert = "INSERT INTO Unique1 (k) VALUES (?)";
  db->exec(insert, {"a"});
  try {
    db->exec(insert, {"a"});
    FAIL() << "duplicate accepted";
  } catch (const DatabaseError& e) {
    // This is SQLite's extended code; the primary code SQLITE_CONSTRAINT would not tell a
    // duplicate from other broken constraints.
    EXPECT_EQ(e.code(), SQLITE_CONSTRAINT_UNIQUE) << e.what();
  }
  // Uses the same SQL text as the failed call, so a statement still stuck in its failure would
  // show here. The rows a and b make the 2 below.
  db->exec(insert, {"b"});
  EXPECT_EQ(countRows(*db, "Unique1"), 2);
}

// A statement stops once what stopWhen was given says so, asked only every so many steps: a
// quick statement never asks; after the stop is taken away, the same statement runs to its end.
TEST_F(DatabaseTest, StopWhenStopsALongStatementAndAsksNotForAQuickOne) {
  auto db = openWithSchema();
  // Counts through a million generated rows, which gives the check enough steps to be asked at
  // least three times without needing a large table.
  const std::string longCount =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
      "SELECT count(*) FROM n";
  int asked = 0;
  // Lets the statement go on at the first two questions and stops it at the third, so the count
  // tells how often the check was asked.
  db->stopWhen([&] { return ++asked >= 3; });
  EXPECT_EQ(db->stepQuery("SELECT 1 AS one")->at("one"), 1);
  EXPECT_EQ(asked, 0);
  try {
    db->stepQuery(longCount);
    FAIL() << "not stopped";
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.code(), store::kStoppedCode) << e.what();
  }
  // Exactly 3: once the answer was to stop, it was not asked again.
  EXPECT_EQ(asked, 3);
  // An empty function takes the check away. The long count then reaches 1000000, and the counter
  // stays at 3.
  db->stopWhen({});
  EXPECT_EQ(db->stepQuery(longCount)->at("count(*)"), 1000000);
  EXPECT_EQ(asked, 3);
}

TEST_F(DatabaseTest, RefusesMisuse) {
  auto db = openWithSchema();
  struct Case {
    const char* what;
    std::string sql;
    Params params;
  };
  // The calls differ in where they go wrong: the number of values against the placeholders, the
  // number of statements in the text, or the SQL itself. Each has to end in a DatabaseError, not
  // in an empty result.
  const Case cases[] = {
      {"too few values", "SELECT * FROM UsrList WHERE CID = ? AND Name = ?", {"1"}},
      {"too many values", "SELECT * FROM UsrList WHERE CID = ?", {"1", "2"}},
      {"two statements", "DELETE FROM UsrList; DELETE FROM Operators", {}},
      {"no statement", "  -- nothing", {}},
      {"syntax error", "SELEC 1", {}},
      {"missing column", "SELECT Nope FROM UsrList", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(db->getTable(c.sql, c.params), DatabaseError);
  }
  // After the refused calls the same connection still answers a correct query.
  EXPECT_EQ(db->getTable("SELECT * FROM UsrList WHERE CID = ?", {"1"}).size(), 0u);
}

// ---- Transactions ----

TEST_F(DatabaseTest, RollbackUndoesAndCommitKeeps) {
  auto db = openWithSchema();
  EXPECT_FALSE(db->inTransaction());
  db->beginWrite();
  EXPECT_TRUE(db->inTransaction());
  db->exec("INSERT INTO UsrList (CID) VALUES ('1')");
  db->rollback();
  EXPECT_FALSE(db->inTransaction());
  EXPECT_EQ(countRows(*db, "UsrList"), 0);

  db->beginWrite();
  db->exec("INSERT INTO UsrList (CID) VALUES ('2')");
  db->commit();
  EXPECT_FALSE(db->inTransaction());
  // Counted through a new connection, which sees only what was committed to the file. The 1 is row
  // '2'; row '1' went with the rollback.
  EXPECT_EQ(countRows(*Database::openDatabase(file()), "UsrList"), 1);
}

TEST_F(DatabaseTest, RollbackWithoutTransactionIsHarmlessCommitIsNot) {
  auto db = openWithSchema();
  // Cleanup code may call rollback() without first asking whether a transaction is open.
  EXPECT_NO_THROW(db->rollback());
  EXPECT_THROW(db->commit(), DatabaseError);
}

TEST_F(DatabaseTest, DestructorRollsBackAnOpenTransaction) {
  openWithSchema();
  auto first = Database::openDatabase(file());
  first->beginWrite();
  first->exec("INSERT INTO UsrList (CID) VALUES ('1')");
  // Destroys the connection with its transaction still open; the checks below look for the undone
  // row and the released lock from another connection.
  first.reset();

  auto second = Database::openDatabase(file());
  EXPECT_EQ(countRows(*second, "UsrList"), 0);
  const auto start = std::chrono::steady_clock::now();
  second->beginWrite();  // the lock was released with the connection: no waiting
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  second->rollback();
}

// ---- Concurrency ----

TEST_F(DatabaseTest, WriterWaitsForAnotherWritersCommit) {
  openWithSchema();
  auto first = Database::openDatabase(file());
  auto second = Database::openDatabase(file());
  first->beginWrite();
  first->exec("INSERT INTO UsrList (CID) VALUES ('first')");

  const auto start = std::chrono::steady_clock::now();
  // The commit has to come from another thread, because this one is blocked in
  // second->beginWrite() until the lock is free.
  std::thread committer([&first] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    first->commit();
  });
  EXPECT_NO_THROW(second->beginWrite());
  const auto waited = std::chrono::steady_clock::now() - start;
  // EXPECT_NO_THROW catches a failure above, so this join is still reached; destroying a thread
  // that was not joined would end the whole test process.
  committer.join();

  // The commit comes after a sleep of 200 ms; the bound of 150 leaves room for coarse timers. A
  // shorter wait would mean that the second writer got in beside the first.
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  second->exec("INSERT INTO UsrList (CID) VALUES ('second')");
  second->commit();
  EXPECT_EQ(countRows(*second, "UsrList"), 2);
}

TEST_F(DatabaseTest, WriterGivesUpAfterTheBusyTimeout) {
  openWithSchema();
  auto first = Database::openDatabase(file());
  auto second = Database::openDatabase(file());
  // This transaction stays open to the end of the test, so the second writer can only run into its
  // time-out.
  first->beginWrite();
  const auto start = std::chrono::steady_clock::now();
  try {
    second->beginWrite();
    FAIL() << "took a lock that another connection holds";
  } catch (const DatabaseError& e) {
    // The low byte of an extended code is its primary code, so variants of busy count too:
    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY.
    EXPECT_EQ(e.code() & 0xff, SQLITE_BUSY) << e.what();
  }
  // Shows that it waited before giving up rather than failing at once; the 100 ms taken off allow
  // for timer inaccuracy.
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(store::kBusyTimeoutMillis - 100));
  // A beginWrite() that failed must not leave the connection counting itself as inside a
  // transaction.
  EXPECT_FALSE(second->inTransaction());
}

}  // namespace
