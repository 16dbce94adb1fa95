// The report without a filter takes its count from the kept count and its page's events by their
// numbers: every page, first to last, answers the rows and page numbers of the plain count and
// OFFSET query, through the writes of another tool with its recursive triggers off or on, with
// gaps in the numbers, with the count's triggers dropped, and after a start that finds the count
// off.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "ListCells.h"
#include "PageSite.h"
#include "store/Schema.h"
#include "store/Statements.h"

namespace {

using testing_support::PageSite;

constexpr std::int64_t kPerPage = 30;

// The events the report shows, top to bottom.
std::vector<std::int64_t> shownEvents(const std::string& body) {
  static const std::regex row(R"(<tr[^>]*><td>(-?\d+)</td><td>)");
  std::vector<std::int64_t> events;
  for (auto it = std::sregex_iterator(body.begin(), body.end(), row); it != std::sregex_iterator();
       ++it) {
    events.push_back(std::stoll((*it)[1]));
  }
  return events;
}

std::int64_t countEvents(PageSite& site) {
  return site.db()->stepQuery("SELECT count(*) FROM OperationLog")->at("count(*)");
}

// The first, second, middle, next to last and last page, and one past the last, against the plain
// query.
void expectPagesAsThePlainQuery(PageSite& site, const std::string& session) {
  const std::int64_t count = countEvents(site);
  const std::int64_t pages = (count + kPerPage - 1) / kPerPage;
  for (const std::int64_t page :
       {std::int64_t{1}, std::int64_t{2}, pages / 2, pages - 1, pages, pages + 5}) {
    if (page < 1) continue;
    SCOPED_TRACE("page " + std::to_string(page));
    const std::string body =
        site.get("/operationlog.vexa?page=" + std::to_string(page), session).body;
    const std::int64_t shownPage = std::min(page, pages);
    std::vector<std::int64_t> expected;
    for (const store::Row& row : site.db()->getTable(
             "SELECT AutoID FROM OperationLog ORDER BY AutoID DESC LIMIT ? OFFSET ?",
             {kPerPage, (shownPage - 1) * kPerPage})) {
      expected.push_back(row.at("AutoID"));
    }
    EXPECT_EQ(shownEvents(body), expected);
    const std::string label =
        "第" + std::to_string(shownPage) + "页/共" + std::to_string(pages) + "页";
    EXPECT_NE(body.find(label), std::string::npos) << label;
  }
}

std::int64_t keptCount(PageSite& site) {
  return site.db()->stepQuery("SELECT rows FROM LogCount")->at("rows");
}

TEST(LogPages, EveryPageAnswersAsTheCountAndOffsetQuery) {
  PageSite site;
  site.db()->exec(store::sql::kAddOperator,
                  {std::string("0000000001"), std::string("王五"), std::string()});
  const std::string session = site.session("0000000001", "王五");
  // Events before the count existed (another tool's database), then the start counts them.
  site.db()->execScript(
      "DROP TRIGGER LogCountInsert; "
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
      "INSERT INTO OperationLog (CIDBook, NameBook, Operation, TimeOP) "
      "SELECT printf('%010d', i), 'b', '借出', datetime(1704067200 + i * 60, 'unixepoch') FROM n;");
  expectPagesAsThePlainQuery(site, session);
  store::createIndexes(*site.db());
  EXPECT_EQ(keptCount(site), 1000);

  struct Step {
    const char* what;
    const char* sql;
  };
  const Step steps[] = {
      {"appended",
       "INSERT INTO OperationLog (CIDBook, Operation) VALUES ('x', '借出'), ('y', '归还')"},
      {"gaps", "DELETE FROM OperationLog WHERE AutoID % 7 = 3"},
      {"replaced, recursive triggers off",
       "PRAGMA recursive_triggers = OFF; "
       "INSERT OR REPLACE INTO OperationLog (AutoID, CIDBook) VALUES (5, 'r'), (3, 'new'); "
       "REPLACE INTO OperationLog SELECT * FROM OperationLog WHERE AutoID = 9; "
       "UPDATE OR REPLACE OperationLog SET AutoID = 12 WHERE AutoID = 13; "
       "UPDATE OperationLog SET AutoID = 2000 WHERE AutoID = 14; "
       "INSERT OR IGNORE INTO OperationLog (AutoID, CIDBook) VALUES (15, 'i'); "
       "INSERT INTO OperationLog (AutoID, CIDBook) VALUES (16, 'u') "
       "ON CONFLICT (AutoID) DO UPDATE SET CIDBook = 'u'; "
       "UPDATE OperationLog SET AutoID = 17 WHERE AutoID = 16;"},
      {"replaced, recursive triggers on",
       "PRAGMA recursive_triggers = ON; "
       "INSERT OR REPLACE INTO OperationLog (AutoID, CIDBook) VALUES (20, 'r'), (10, 'new'); "
       "UPDATE OR REPLACE OperationLog SET AutoID = 21 WHERE AutoID = 22; "
       "INSERT OR IGNORE INTO OperationLog (AutoID, CIDBook) VALUES (23, 'i'); "
       "INSERT OR REPLACE INTO OperationLog (AutoID, CIDBook) VALUES (16, 'back');"},
      {"the gaps filled again",
       "INSERT INTO OperationLog (AutoID, CIDBook) "
       "SELECT AutoID - 1, 'f' FROM OperationLog AS o WHERE AutoID BETWEEN 2 AND 2001 "
       "AND NOT EXISTS (SELECT 1 FROM OperationLog WHERE AutoID = o.AutoID - 1)"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    site.db()->execScript(step.sql);
    EXPECT_EQ(keptCount(site), countEvents(site));
    expectPagesAsThePlainQuery(site, session);
  }

  // A count that another tool made wrong is counted anew at start.
  site.db()->execScript("UPDATE LogCount SET rows = 3");
  store::createIndexes(*site.db());
  EXPECT_EQ(keptCount(site), countEvents(site));
  expectPagesAsThePlainQuery(site, session);

  // Without the count's triggers the report counts the log.
  site.db()->execScript("DROP TRIGGER LogCountDelete; DELETE FROM OperationLog WHERE AutoID < 40");
  expectPagesAsThePlainQuery(site, session);
  // Nor without its table.
  site.db()->execScript("DROP TABLE LogCount");
  expectPagesAsThePlainQuery(site, session);
}

// The book list reads a page nearer its far end from there: every page, with equal, empty and
// missing times among the books, shows the books of the plain OFFSET query.
TEST(LogPages, EveryBookListPageAnswersAsTheOffsetQuery) {
  PageSite site;
  site.db()->exec(store::sql::kAddOperator,
                  {std::string("0000000001"), std::string("王五"), std::string()});
  const std::string session = site.session("0000000001", "王五");
  site.db()->execScript(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
      "INSERT INTO UsrList (CID, Name, TimeBorrow) SELECT printf('%010d', i), 'n', "
      "CASE i % 4 WHEN 0 THEN NULL WHEN 1 THEN '' "
      "ELSE datetime(1704067200 + (i % 9) * 86400, 'unixepoch') END FROM n;");
  const std::int64_t perPage = 15;
  for (const std::int64_t page : {1, 2, 8, 9, 16, 17, 18}) {
    SCOPED_TRACE("page " + std::to_string(page));
    const std::string body = site.get("/viewbooks.vexa?page=" + std::to_string(page), session).body;
    std::vector<std::string> expected;
    for (const store::Row& row : site.db()->getTable(
             "SELECT CID FROM UsrList ORDER BY TimeBorrow DESC, AutoID DESC LIMIT ? OFFSET ?",
             {perPage, (std::min<std::int64_t>(page, 17) - 1) * perPage})) {
      expected.push_back(row.at("CID"));
    }
    EXPECT_EQ(testing_support::cellTexts(body, "记录簿编号"), expected);
  }
}

}  // namespace
