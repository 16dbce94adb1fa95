/*
 * Runs the SQL statements of the catalogue against a real SQLite file. For each test the fixture
 * opens a new database and creates the schema; the test then seeds it mostly through the
 * catalogue's own write statements and reads rows back as JSON objects. Parameters are bound by
 * position, so the order of values in these tables is the order of the placeholders. A column that
 * is NULL is missing from its row, and many checks rest on that. Writes that must not affect the
 * next case are rolled back.
 */
#include "store/Statements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "store/Database.h"
#include "store/Schema.h"

namespace {

namespace fs = std::filesystem;
using store::Database;
using store::Params;
using store::Row;
using store::rowNumberParam;
namespace sql = store::sql;

// A database with the schema in a fresh directory, removed afterwards.
class StatementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id separates test programs running at the same time, and the counter separates
    // the tests within one process.
    static std::atomic<int> counter{0};
    dir_ = fs::temp_directory_path() / ("recordbook-sql-" + std::to_string(platform::processId()) +
                                        "-" + std::to_string(counter++));
    // Process ids are reused, so a directory left by a run that was cut short could have this
    // name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The directory has to exist before the file is opened, and the schema before any statement
    // runs.
    db_ = Database::openDatabase(dir_ / "vazur.db");
    store::initSchema(*db_);
  }
  void TearDown() override {
    // The connection closes before its file is removed, since Windows refuses to delete an open
    // file. The error_code overload keeps a failed clean-up from throwing.
    db_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // The other columns are derived from cid, so different numbers give different rows. The book
  // starts with TimeBorrow NULL, that is, never lent.
  void addBook(const std::string& cid, const std::string& name) {
    db_->exec(sql::kAddBook, {cid, "rid-" + cid, name, "mobile-" + cid});
  }

  std::vector<std::string> cids(const std::vector<Row>& rows) const {
    std::vector<std::string> result;
    // A NULL number is missing from the row; the default makes it show up in a failed comparison
    // instead of throwing.
    for (const Row& row : rows) result.push_back(row.value("CID", "<null>"));
    return result;
  }

  // The statement has to select a bare count(*) without an alias, because the result is looked up
  // by that column name. Such a query returns a row even for an empty table, so the optional is
  // not tested.
  std::int64_t count(std::string_view statement, const Params& params = {}) {
    return db_->stepQuery(statement, params)->at(sql::kCountColumn).get<std::int64_t>();
  }

  fs::path dir_;
  std::unique_ptr<Database> db_;
};

// Sorted here and in the expected list, so that a comparison is about which columns exist and not
// about their order.
std::vector<std::string> keysOf(const Row& row) {
  std::vector<std::string> keys;
  for (const auto& item : row.items()) keys.push_back(item.key());
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// ---- Helpers ----

TEST(RowNumber, OnlyPlainDecimalDigitsAddressARow) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> number;
  };
  // Leading zeros are fine, but signs, blanks, fractions and exponents are not. The largest 64-bit
  // number is accepted and the next one is refused instead of wrapping or being cut down.
  const Case cases[] = {
      {"5", 5},
      {"05", 5},
      {"0", 0},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"abc", std::nullopt},
      {"5abc", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(store::parseRowNumber(c.text), c.number);
    // Text that is no row number becomes NULL. In SQL a comparison with = NULL is never true, so a
    // statement given such an id finds no row to read, change or delete.
    EXPECT_EQ(rowNumberParam(c.text), c.number ? store::Param(*c.number) : store::Param(nullptr));
  }
}

// Nothing is escaped: % and _ in a keyword stay LIKE wildcards. The quote needs no care because
// the pattern is bound as a parameter. An empty keyword matches any text.
TEST(ContainsPattern, WrapsTheKeywordInPercentSigns) {
  EXPECT_EQ(store::containsPattern("ab"), "%ab%");
  EXPECT_EQ(store::containsPattern("%_'"), "%%_'%");
  EXPECT_EQ(store::containsPattern(""), "%%");
}

// ---- The whole catalogue against the schema ----

// Each query finds the one seeded row of its table and names exactly the catalogue's columns; a
// typo in a table, a column or the placeholder count fails here.
TEST_F(StatementsTest, EveryQueryRunsAndNamesItsColumns) {
  // The seed rows are the first in their tables, so each has AutoID 1. The lending time appears
  // both in the book and in its log entry because kBookHolder looks the event up by book,
  // operation and time.
  db_->exec(sql::kAddBook, {"0012345678", "110101", "Zhang San", "13800000000"});
  db_->exec(sql::kLendOut, {"2024-01-02 03:04:05", "training", "0012345678"});
  db_->exec(sql::kAddOperator, {"0000000001", "Li Si", ""});
  db_->exec(sql::kLogLending,
            {"0012345678", "Zhang San", "0000000001", "Li Si", "0012345678", "Zhang San",
             std::string(sql::kOperationLend), "2024-01-02 03:04:05", "training", "ABCDEF"});

  db_->exec(sql::kAddBorrower, {"0000000031", "Zhao Liu", "Store", "13900000000"});

  const std::string book = "0012345678";
  const std::string op = "0000000001";
  // Lower case on purpose: LIKE has to find Zhang San. The borrower queries need the pattern zhao,
  // since Zhao Liu is the only borrower.
  const std::string pattern = store::containsPattern("zhang");
  // TimeBorrow and BorrowReason can be expected here only because the seeded book has been lent;
  // on a new book they are NULL and would be missing.
  const std::vector<std::string> allBookColumns = {"AutoID", "CID",        "RID",         "Name",
                                                   "Mobile", "TimeBorrow", "BorrowReason"};
  const std::vector<std::string> allOperatorColumns = {"AutoID", "CID", "Name", "Password", "Role"};
  // SQLite names an unaliased result column after its expression; in the same way
  // kBookLentOutByRow, which selects a constant, yields a column called 1.
  const std::vector<std::string> count = {"count(*)"};
  const std::vector<std::string> bookPage = {"AutoID", "CID",        "Name",
                                             "Mobile", "TimeBorrow", "BorrowReason"};
  const std::vector<std::string> adminPage = {"AutoID", "CID", "RID", "Name", "Mobile"};
  const std::vector<std::string> borrowerPage = {"AutoID", "CID", "Name", "Department", "Mobile"};
  const std::int64_t limit = 15;
  const std::int64_t offset = 0;
  struct Case {
    const char* name;
    std::string_view statement;
    Params params;
    std::vector<std::string> columns;
  };
  // Row 99 doesn't exist, so the duplicate checks exclude nothing and find the seeded row; with 1
  // they would skip it. For kStandingEventBefore, 2 is the bound, and the seeded event, row 1,
  // lies before it.
  const Case cases[] = {
      {"kFindOperator", sql::kFindOperator, {op}, {"Name", "Password", "Role"}},
      {"kLookupName", sql::kLookupName, {book}, {"Name", "TimeBorrow"}},
      {"kBookState", sql::kBookState, {book}, {"TimeBorrow"}},
      {"kBookHolder",
       sql::kBookHolder,
       {book, std::string(sql::kOperationLend), "2024-01-02 03:04:05"},
       {"CIDBorrow", "NameBorrow"}},
      {"kCountBooks", sql::kCountBooks, {}, count},
      {"kCountBooksFiltered", sql::kCountBooksFiltered, {pattern, pattern}, count},
      {"kPageBooks", sql::kPageBooks, {limit, offset}, bookPage},
      {"kPageBooksFiltered", sql::kPageBooksFiltered, {pattern, pattern, limit, offset}, bookPage},
      {"kAdminPageBooks", sql::kAdminPageBooks, {limit, offset}, adminPage},
      {"kAdminPageBooksFiltered",
       sql::kAdminPageBooksFiltered,
       {pattern, pattern, limit, offset},
       adminPage},
      {"kCountHistory", sql::kCountHistory, {book}, count},
      {"kPageHistory",
       sql::kPageHistory,
       {book, limit, offset},
       {"AutoID", "TimeOP", "Operation", "NameOperator", "NameBorrow", "BorrowReason"}},
      {"kNewestStandingEvent",
       sql::kNewestStandingEvent,
       {book},
       {"AutoID", "Operation", "TimeOP", "NameBorrow"}},
      {"kStandingEventBefore",
       sql::kStandingEventBefore,
       {book, rowNumberParam("2")},
       {"Operation", "TimeOP", "BorrowReason"}},
      {"kEventToUndo",
       sql::kEventToUndo,
       {rowNumberParam("1")},
       {"CIDBook", "NameBook", "CIDBorrow", "NameBorrow", "Operation", "TimeOP"}},
      {"kCountLog", sql::kCountLog, {}, count},
      {"kPageLog",
       sql::kPageLog,
       {limit, offset},
       {"AutoID", "TimeOP", "Operation", "CIDBook", "NameBook", "NameOperator", "CIDBorrow",
        "NameBorrow", "BorrowReason"}},
      {"kBookDuplicateOnEdit",
       sql::kBookDuplicateOnEdit,
       {book, rowNumberParam("99")},
       allBookColumns},
      {"kBookDuplicateOnAdd", sql::kBookDuplicateOnAdd, {book}, allBookColumns},
      {"kNewBookRowNumber", sql::kNewBookRowNumber, {book}, {"AutoID"}},
      {"kBookByRow", sql::kBookByRow, {rowNumberParam("1")}, allBookColumns},
      {"kOperatorByRow", sql::kOperatorByRow, {rowNumberParam("1")}, allOperatorColumns},
      {"kBorrowerByRow", sql::kBorrowerByRow, {rowNumberParam("1")}, borrowerPage},
      {"kAllOperators", sql::kAllOperators, {}, allOperatorColumns},
      {"kOperatorDuplicateOnEdit",
       sql::kOperatorDuplicateOnEdit,
       {op, rowNumberParam("99")},
       allOperatorColumns},
      {"kOperatorDuplicateOnAdd", sql::kOperatorDuplicateOnAdd, {op}, allOperatorColumns},
      {"kNewOperatorRowNumber", sql::kNewOperatorRowNumber, {op}, {"AutoID"}},
      {"kOperatorPassword",
       sql::kOperatorPassword,
       {rowNumberParam("1")},
       {"CID", "Password", "Role"}},
      {"kOperatorRole", sql::kOperatorRole, {op}, {"Role"}},
      {"kBookLentOutByRow", sql::kBookLentOutByRow, {rowNumberParam("1")}, {"1"}},
      {"kLookupBorrower", sql::kLookupBorrower, {"0000000031"}, {"Name"}},
      {"kCountBorrowers", sql::kCountBorrowers, {}, count},
      {"kCountBorrowersFiltered",
       sql::kCountBorrowersFiltered,
       {store::containsPattern("zhao"), store::containsPattern("zhao")},
       count},
      {"kPageBorrowers", sql::kPageBorrowers, {limit, offset}, borrowerPage},
      {"kPageBorrowersFiltered",
       sql::kPageBorrowersFiltered,
       {store::containsPattern("zhao"), store::containsPattern("zhao"), limit, offset},
       borrowerPage},
      {"kBorrowerDuplicateOnEdit",
       sql::kBorrowerDuplicateOnEdit,
       {"0000000031", rowNumberParam("99")},
       borrowerPage},
      {"kBorrowerDuplicateOnAdd", sql::kBorrowerDuplicateOnAdd, {"0000000031"}, borrowerPage},
      {"kNewBorrowerRowNumber", sql::kNewBorrowerRowNumber, {"0000000031"}, {"AutoID"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = db_->getTable(c.statement, c.params);
    // Needed before rows[0] is read. It also proves that the parameters stand in the right order,
    // since swapped values would find no row.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(keysOf(rows[0]), sorted(c.columns));
  }
}

// Each write runs against the schema and changes what it should; each is rolled back afterwards.
TEST_F(StatementsTest, EveryWriteRuns) {
  // One row per table, each with AutoID 1, which is what rowNumberParam("1") addresses in the
  // cases below.
  addBook("1", "A");
  db_->exec(sql::kAddOperator, {"9", "Op", ""});
  db_->exec(sql::kAddBorrower, {"3", "B", "", ""});
  // Counting the whole log is enough: it is empty at the start of each case, so a count of 1 means
  // that exactly one entry was written.
  const std::string logged = "SELECT count(*) FROM OperationLog";
  struct Case {
    const char* name;
    std::string_view statement;
    Params params;
    std::string check;  // a count query
    std::int64_t expected;
  };
  // The third value of kStoreChosenPassword is the password the row must still hold, empty as
  // seeded. kTakeBack runs on a book never lent, whose columns are NULL, and the check shows that
  // it writes empty strings. kAddOperator is given no role, yet the row ends up as operator.
  const Case cases[] = {
      {"kStoreChosenPassword",
       sql::kStoreChosenPassword,
       {"DIGEST", "9", ""},
       "SELECT count(*) FROM Operators WHERE Password = 'DIGEST'",
       1},
      {"kLendOut",
       sql::kLendOut,
       {"2024-01-02 03:04:05", "r", "1"},
       "SELECT count(*) FROM UsrList WHERE TimeBorrow = '2024-01-02 03:04:05'",
       1},
      {"kTakeBack",
       sql::kTakeBack,
       {"1"},
       "SELECT count(*) FROM UsrList WHERE TimeBorrow = '' AND BorrowReason = ''",
       1},
      {"kLogLending",
       sql::kLogLending,
       {"1", "A", "9", "Op", "2", "B", std::string(sql::kOperationLend), "t", "r", "S"},
       logged,
       1},
      {"kLogReturn",
       sql::kLogReturn,
       {"1", "A", "9", "Op", "2", "B", std::string(sql::kOperationReturn), "t", "S"},
       logged,
       1},
      {"kLogUndo",
       sql::kLogUndo,
       {"1", "A", "Admin", "管理员", "2", "B", std::string(sql::kOperationUndo), "t", "why", "S",
        std::int64_t{1}},
       "SELECT count(*) FROM OperationLog WHERE UndoOf = 1 AND BorrowReason = 'why'",
       1},
      {"kEditBook",
       sql::kEditBook,
       {"2", "R", "N", "M", rowNumberParam("1")},
       "SELECT count(*) FROM UsrList WHERE CID = '2' AND RID = 'R' AND Name = 'N' AND Mobile = 'M'",
       1},
      {"kAddBook",
       sql::kAddBook,
       {"3", "R", "N", "M"},
       "SELECT count(*) FROM UsrList WHERE CID = '3'",
       1},
      {"kDeleteBook", sql::kDeleteBook, {rowNumberParam("1")}, "SELECT count(*) FROM UsrList", 0},
      {"kAddBorrower",
       sql::kAddBorrower,
       {"4", "N", "D", "M"},
       "SELECT count(*) FROM Borrowers WHERE CID = '4' AND Department = 'D'",
       1},
      {"kEditBorrower",
       sql::kEditBorrower,
       {"5", "N", "D", "M", rowNumberParam("1")},
       "SELECT count(*) FROM Borrowers WHERE CID = '5'",
       1},
      {"kDeleteBorrower",
       sql::kDeleteBorrower,
       {rowNumberParam("1")},
       "SELECT count(*) FROM Borrowers",
       0},
      {"kEditOperator",
       sql::kEditOperator,
       {"8", "N", "P", "viewer", rowNumberParam("1")},
       "SELECT count(*) FROM Operators WHERE CID = '8' AND Name = 'N' AND Password = 'P' AND "
       "Role = 'viewer'",
       1},
      {"kAddOperator",
       sql::kAddOperator,
       {"7", "N", ""},
       "SELECT count(*) FROM Operators WHERE CID = '7' AND Role = 'operator'",
       1},
      {"kAddOperatorInRole",
       sql::kAddOperatorInRole,
       {"6", "N", "", "supervisor"},
       "SELECT count(*) FROM Operators WHERE CID = '6' AND Role = 'supervisor'",
       1},
      {"kDeleteOperator",
       sql::kDeleteOperator,
       {rowNumberParam("1")},
       "SELECT count(*) FROM Operators",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rollback gives each case the same seed rows; otherwise kDeleteBook would leave nothing
    // for a later case to work on.
    db_->beginWrite();
    db_->exec(c.statement, c.params);
    // Counted before the rollback: the same connection sees its own uncommitted changes.
    EXPECT_EQ(count(c.check), c.expected);
    db_->rollback();
  }
}

// ---- Lists ----

TEST_F(StatementsTest, KeywordFilterMatchesNameOrNumberIgnoringAsciiCase) {
  // The names cover mixed case, a quote, Chinese characters, LIKE wildcards with markup, and a
  // letter outside ASCII.
  addBook("0012345678", "Zhang San");
  addBook("0099999999", "O'Brien");
  addBook("0077777777", "张三");
  addBook("0055555555", "100% <b>&");
  addBook("0044444444", "Ärger");
  struct Case {
    const char* keyword;
    std::vector<std::string> cids;  // newest first
  };
  // The lists run in reverse order of insertion. A lone % is a wildcard and returns all five
  // books, not just the one with a percent sign. In 0_9 the underscore stands for one character,
  // which fits 099 inside 0099999999 and nothing in the other numbers.
  const Case cases[] = {
      {"zhang", {"0012345678"}},
      {"ZHANG san", {"0012345678"}},
      {"O'B", {"0099999999"}},
      {"张", {"0077777777"}},
      {"<b>&", {"0055555555"}},
      {"0012", {"0012345678"}},
      {"9999", {"0099999999"}},
      {"%", {"0044444444", "0055555555", "0077777777", "0099999999", "0012345678"}},
      {"0_9", {"0099999999"}},
      {"ärger", {}},  // only ASCII letters ignore case
      {"xyz", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword);
    // The statements test name and number with a placeholder each, so the pattern is passed twice.
    const std::string pattern = store::containsPattern(c.keyword);
    const auto rows = db_->getTable(sql::kAdminPageBooksFiltered,
                                    {pattern, pattern, std::int64_t{15}, std::int64_t{0}});
    EXPECT_EQ(cids(rows), c.cids);
    // The list and its count are separate statements; if their filters drifted apart, the number
    // of pages would no longer fit the rows.
    EXPECT_EQ(count(sql::kCountBooksFiltered, {pattern, pattern}),
              static_cast<std::int64_t>(c.cids.size()));
  }
}

TEST_F(StatementsTest, PagesTakeLimitAndOffsetAndANegativeOffsetReadsFromTheStart) {
  for (int i = 1; i <= 5; ++i) addBook(std::to_string(i), "n");
  struct Case {
    std::int64_t limit, offset;
    std::vector<std::string> cids;
  };
  // The order is 5 to 1. Limit 2 from offset 2 skips 5 and 4 and returns 3 and 2; offset 5 is past
  // the last row and gives an empty page. SQLite treats a negative offset as 0, so a page number
  // that is too low shows the first page.
  const Case cases[] = {
      {2, 0, {"5", "4"}}, {2, 2, {"3", "2"}},   {2, 4, {"1"}},
      {2, 5, {}},         {2, -15, {"5", "4"}}, {15, -1, {"5", "4", "3", "2", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " from " + std::to_string(c.offset));
    EXPECT_EQ(cids(db_->getTable(sql::kAdminPageBooks, {c.limit, c.offset})), c.cids);
  }
}

// Times are compared as text, which matches their order in time because each part has a fixed
// width. Descending, the empty string follows all times, and NULL comes last because SQLite ranks
// it below every other value.
TEST_F(StatementsTest, BookListShowsLentBooksNewestFirstThenEmptyThenNull) {
  addBook("never", "a");  // TimeBorrow NULL
  addBook("returned", "b");
  addBook("old", "c");
  addBook("new", "d");
  // Lent later than the other two, then returned. If the old time survived the return, this book
  // would head the list.
  db_->exec(sql::kLendOut, {"2024-01-01 09:00:00", "r", "returned"});
  db_->exec(sql::kTakeBack, {"returned"});
  db_->exec(sql::kLendOut, {"2023-12-31 23:59:59", "r", "old"});
  db_->exec(sql::kLendOut, {"2024-01-01 00:00:00", "r", "new"});
  const auto rows = db_->getTable(sql::kPageBooks, {std::int64_t{15}, std::int64_t{0}});
  EXPECT_EQ(cids(rows), (std::vector<std::string>{"new", "old", "returned", "never"}));
  EXPECT_EQ(count(sql::kCountBooks), 4);
}

// The list pages find a page's rows in an index or by row number and stop there; a sort of every
// row would make even the first page grow with the table. The book list sorts only its page.
TEST_F(StatementsTest, ListPagesReadInOrderWithoutSortingEveryRow) {
  struct Case {
    const char* label;
    std::string_view statement;
    Params params;
    const char* planHas;  // nullptr: no sort at all
  };
  const std::int64_t limit = 15, offset = 0;
  const Case cases[] = {
      {"kPageBooks",
       sql::kPageBooks,
       {limit, offset},
       "SCAN UsrList USING COVERING INDEX UsrListTimeBorrow\n"},
      // The keyword is tested on the index entry; the table is read for matching rows only.
      {"kPageBooksFiltered",
       sql::kPageBooksFiltered,
       {"%a%", "%a%", limit, offset},
       "SCAN UsrList USING INDEX UsrListTimeBorrowNameCID\n"},
      {"kAdminPageBooks", sql::kAdminPageBooks, {limit, offset}, nullptr},
      {"kPageHistory", sql::kPageHistory, {"0012345678", limit, offset}, nullptr},
      {"kPageLog", sql::kPageLog, {limit, offset}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string plan;
    // SQLite describes each step of the plan in a column named detail. The added line break
    // matters: an expected text that ends in one must match to the end of the step, so
    // UsrListTimeBorrow isn't confused with the longer UsrListTimeBorrowNameCID.
    for (const Row& step :
         db_->getTable("EXPLAIN QUERY PLAN " + std::string(c.statement), c.params)) {
      plan += step.value("detail", "") + "\n";
    }
    // A case with an expected step may still sort, as the book list does for its page. For the
    // others a temporary B-tree, which is how SQLite reports a sort, is a failure. Both texts are
    // SQLite's own wording and could change with the library.
    if (c.planHas) {
      EXPECT_NE(plan.find(c.planHas), std::string::npos) << plan;
    } else {
      EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
    }
  }
}

// ---- Lending and return ----

TEST_F(StatementsTest, ReturnEmptiesTheStateAndLogsWithoutReason) {
  addBook("0012345678", "Zhang San");
  // The empty object means that the book exists and was never lent. An unknown number would give
  // no row at all, an empty optional.
  EXPECT_EQ(*db_->stepQuery(sql::kBookState, {"0012345678"}), Row::object());  // NULL: absent

  db_->exec(sql::kLendOut, {"2024-01-02 03:04:05", "", "0012345678"});
  db_->exec(sql::kLogLending,
            {"0012345678", "Zhang San", "0000000001", "Li Si", "0000000002", "Wang Wu",
             std::string(sql::kOperationLend), "2024-01-02 03:04:05", "", "SIG1"});
  db_->exec(sql::kTakeBack, {"0012345678"});
  // kLogReturn takes nine values where kLogLending takes ten: it has no place for a reason.
  db_->exec(sql::kLogReturn,
            {"0012345678", "Zhang San", "0000000001", "Li Si", "0000000002", "Wang Wu",
             std::string(sql::kOperationReturn), "2024-01-03 03:04:05", "SIG2"});

  const auto book = db_->getTable("SELECT TimeBorrow, BorrowReason FROM UsrList");
  // After a return both columns hold empty strings and so are present, which tells a returned book
  // from one never lent.
  EXPECT_EQ(book, std::vector<Row>{Row({{"TimeBorrow", ""}, {"BorrowReason", ""}})});

  const auto history =
      db_->getTable(sql::kPageHistory, {"0012345678", std::int64_t{20}, std::int64_t{0}});
  ASSERT_EQ(history.size(), 2u);
  // The newest event comes first. BorrowReason is missing because a return stores NULL there,
  // while the lending below keeps its empty reason as a value.
  EXPECT_EQ(history[0], Row({{"AutoID", 2},
                             {"TimeOP", "2024-01-03 03:04:05"},
                             {"Operation", "归还"},
                             {"NameOperator", "Li Si"},
                             {"NameBorrow", "Wang Wu"}}));
  EXPECT_EQ(history[1].at("Operation"), "借出");
  EXPECT_EQ(history[1].at("BorrowReason"), "");
  EXPECT_EQ(count(sql::kCountHistory, {"0012345678"}), 2);
  // The number is compared as text, so dropping the two leading zeros names a different book.
  EXPECT_EQ(count(sql::kCountHistory, {"12345678"}), 0);
}

// Numbers must be kept as text: in a column with numeric affinity SQLite would turn 0012345678
// into 12345678, and both spellings would find the same book.
TEST_F(StatementsTest, NumbersKeepLeadingZeros) {
  addBook("0012345678", "Zhang San");
  EXPECT_EQ(db_->getTable(sql::kLookupName, {"0012345678"}).size(), 1u);
  EXPECT_TRUE(db_->getTable(sql::kLookupName, {"12345678"}).empty());
  EXPECT_EQ(db_->stepQuery(sql::kLookupName, {"0012345678"})->at("Name"), "Zhang San");
}

// ---- Administration ----

TEST_F(StatementsTest, RowNumberTextAddressesRowsAsNumbers) {
  addBook("a", "A");
  addBook("b", "B");
  struct Case {
    const char* id;
    bool editsRow2;
  };
  // The id 02 means row 2. The id 2abc must not, although an SQL CAST would read its leading 2;
  // rowNumberParam turns it into NULL, as it does for abc and the empty text.
  const Case cases[] = {{"2", true}, {"02", true}, {"abc", false}, {"2abc", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    db_->beginWrite();
    db_->exec(sql::kEditBook, {"new", "R", "N", "M", rowNumberParam(c.id)});
    // The number new exists only if the edit reached row 2.
    EXPECT_EQ(db_->stepQuery(sql::kNewBookRowNumber, {"new"}).has_value(), c.editsRow2);
    db_->exec(sql::kDeleteBook, {rowNumberParam(c.id)});
    // Of two books one remains after a valid id. A bad id must delete nothing, and certainly not
    // every row.
    EXPECT_EQ(count(sql::kCountBooks), c.editsRow2 ? 1 : 2);
    db_->rollback();
  }
}

TEST_F(StatementsTest, DuplicateOnEditIgnoresOnlyTheEditedRow) {
  // Books and operators are added in step, so the same number has the same row, 1 or 2, in both
  // tables and one list of cases serves both statements.
  for (const char* cid : {"0000000001", "0000000002"}) {
    addBook(cid, "A");
    db_->exec(sql::kAddOperator, {cid, "A", ""});
  }
  struct Case {
    const char* cid;
    const char* id;
    bool duplicate;
  };
  // The id abc arrives as NULL. Comparing with a plain <> NULL would match no row and hide the
  // duplicate, so these statements need a comparison under which NULL excludes nothing.
  const Case cases[] = {
      {"0000000001", "1", false},  // keeping its own number
      {"0000000001", "2", true},
      {"0000000001", "abc", true},  // an id that is no number is no row
      {"0000000003", "2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cid) + " for row " + c.id);
    for (const auto statement : {sql::kBookDuplicateOnEdit, sql::kOperatorDuplicateOnEdit}) {
      EXPECT_EQ(!db_->getTable(statement, {c.cid, rowNumberParam(c.id)}).empty(), c.duplicate);
    }
  }
}

TEST_F(StatementsTest, AddedRowsGetAscendingNumbersAndStartOnTheShelf) {
  addBook("a", "A");
  addBook("b", "B");
  EXPECT_EQ(db_->stepQuery(sql::kNewBookRowNumber, {"b"})->at("AutoID"), 2);
  // TimeBorrow is missing, hence NULL: the book has never been lent.
  EXPECT_EQ(db_->stepQuery(sql::kBookDuplicateOnAdd, {"b"})->contains("TimeBorrow"), false);

  // The numbers are added in descending order, so the check below shows that operators are listed
  // by row and not by number.
  db_->exec(sql::kAddOperator, {"2", "Second", ""});
  db_->exec(sql::kAddOperator, {"1", "First", ""});
  const auto operators = db_->getTable(sql::kAllOperators);
  ASSERT_EQ(operators.size(), 2u);
  EXPECT_EQ(operators[0], Row({{"AutoID", 1},
                               {"CID", "2"},
                               {"Name", "Second"},
                               {"Password", ""},
                               {"Role", "operator"}}));
  EXPECT_EQ(operators[1].at("AutoID"), 2);
}

TEST_F(StatementsTest, AChosenPasswordReplacesOnlyThatOperatorsOneTimePassword) {
  db_->exec(sql::kAddOperator, {"0000000001", "A", "ONCE:1"});
  // Both operators get the same one-time password on purpose. If the update looked only at the old
  // password and not at the number too, it would change this row as well.
  db_->exec(sql::kAddOperator, {"0000000002", "B", "ONCE:1"});
  // Takes the new digest, the operator's number and the password expected to be there. The row
  // changes only while it still holds that old value, so a choice based on an outdated one-time
  // password can't overwrite a later reset.
  db_->exec(sql::kStoreChosenPassword,
            {"0123456789ABCDEF0123456789ABCDEF", "0000000001", "ONCE:1"});
  EXPECT_EQ(db_->stepQuery(sql::kFindOperator, {"0000000001"})->at("Password"),
            "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(db_->stepQuery(sql::kFindOperator, {"0000000002"})->at("Password"), "ONCE:1");
  // Reset meanwhile to another one-time password: nothing is stored.
  db_->exec(sql::kStoreChosenPassword, {"FFFF", "0000000002", "ONCE:2"});
  EXPECT_EQ(db_->stepQuery(sql::kFindOperator, {"0000000002"})->at("Password"), "ONCE:1");
  // An unknown number gives no row, which callers can tell from an operator whose password is
  // empty.
  EXPECT_FALSE(db_->stepQuery(sql::kFindOperator, {"0000000003"}).has_value());
}

}  // namespace
