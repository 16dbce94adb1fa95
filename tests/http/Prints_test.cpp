// The print views: the report and the list of books out at their own addresses with "print=1",
// every row of the filter on the sheets, or, past the limit, a pointer to the CSV instead of a
// part.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "PageSite.h"
#include "pages/Pages.h"
#include "store/Statements.h"

namespace {

using testing_support::Answer;
using testing_support::PageSite;
using testing_support::PageSiteOptions;
namespace sql = store::sql;

bool contains(const std::string& body, const std::string& part) {
  return body.find(part) != std::string::npos;
}

std::size_t occurrences(const std::string& body, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = body.find(part); at != std::string::npos; at = body.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// `count` events of book 0000000011 in March 2024, lendings and returns in turn, one a minute
// from 2024-03-01 08:00, and one event on 2024-02-29 and one on 2024-04-01 outside that month.
void addMonth(PageSite& site, int count) {
  site.db()->exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
      "INSERT INTO OperationLog (CIDBook, NameBook, CIDOperator, NameOperator, CIDBorrow, "
      "NameBorrow, Operation, TimeOP, BorrowReason, Signature) "
      "SELECT '0000000011', '张三', '0000000001', '王五', '0000000021', '钱九', "
      "CASE WHEN i % 2 = 1 THEN ?2 ELSE ?3 END, "
      "datetime('2024-03-01 08:00:00', '+' || i || ' minutes'), 'r' || i, 'SIG' FROM n",
      {std::int64_t{count}, std::string(sql::kOperationLend), std::string(sql::kOperationReturn)});
  for (const char* time : {"2024-02-29 08:00:00", "2024-04-01 08:00:00"}) {
    site.db()->exec(sql::kLogReturn,
                    {std::string("0000000012"), std::string("李四"), std::string("0000000001"),
                     std::string("王五"), std::string("0000000021"), std::string("钱九"),
                     std::string(sql::kOperationReturn), std::string(time), std::string("SIG")});
  }
}

struct PrintSite {
  explicit PrintSite(bool settings = true)
      : site([settings] {
          PageSiteOptions options;
          if (settings) {
            options.overdueDaysSetting = 30;
            options.reportsSetting = true;
          }
          return options;
        }()) {
    site.db()->exec(sql::kAddOperator,
                    {std::string("0000000001"), std::string("王五"), std::string()});
  }

  Answer get(const std::string& target) { return site.get(target, session); }

  PageSite site;
  std::string session = site.session("0000000001", "王五");
};

const std::string kMonth = "from=2024-03-01&to=2024-03-31";

TEST(PrintView, TheReportPrintsEveryRowOfItsFilterUnderItsCaption) {
  for (const bool settings : {true, false}) {
    SCOPED_TRACE(settings ? "with the report settings" : "without them");
    PrintSite desk(settings);
    addMonth(desk.site, 99);
    // The paged report shows 30 and links its print view with the same filter.
    const std::string paged = desk.get("/operationlog.vexa?" + kMonth).body;
    EXPECT_EQ(occurrences(paged, "<tr><td>"), 30u);
    EXPECT_TRUE(contains(
        paged,
        "<a class=\"button\" href=\"operationlog.vexa?from=2024-03-01&amp;to=2024-03-31&amp;"
        "print=1\" target=\"_blank\">打印</a>"));

    const std::string printed = desk.get("/operationlog.vexa?" + kMonth + "&print=1").body;
    EXPECT_EQ(occurrences(printed, "<tr><td>"), 99u);
    // Newest first: the 99th event of the month on top, the first at the bottom.
    EXPECT_LT(printed.find("<td>2024-03-01 09:39:00</td>"),
              printed.find("<td>2024-03-01 08:01:00</td>"));
    EXPECT_FALSE(contains(printed, "2024-02-29"));
    EXPECT_FALSE(contains(printed, "2024-04-01"));
    EXPECT_TRUE(contains(printed, "<div class=\"report-caption\">2024-03-01 至 2024-03-31</div>"));
    // No pager, no filter form, no chart; the sign-off shows on the screen too; the browser is
    // asked to print once the page is loaded.
    EXPECT_FALSE(contains(printed, "页/共"));
    EXPECT_FALSE(contains(printed, "panel-foot"));
    EXPECT_FALSE(contains(printed, "report-filter"));
    EXPECT_FALSE(contains(printed, "activity-chart"));
    EXPECT_TRUE(contains(printed, "<div class=\"report-signoff\"><span>打印时间："));
    EXPECT_TRUE(contains(printed, "window.print()"));
    // A page number is of no account to the print view.
    EXPECT_EQ(desk.get("/operationlog.vexa?" + kMonth + "&print=1&page=3").body.size(),
              printed.size());
  }
}

TEST(PrintView, PastTheLimitTheReportPointsToTheCsvInsteadOfPrintingAPart) {
  PrintSite desk;
  addMonth(desk.site, static_cast<int>(pages::kMaxPrintedRows) - 1);
  // With the two events outside the month: the whole log is one row over, the month at it.
  const std::string month = desk.get("/operationlog.vexa?" + kMonth + "&print=1").body;
  EXPECT_EQ(occurrences(month, "<tr><td>"), static_cast<std::size_t>(pages::kMaxPrintedRows - 1));
  const std::string keyword = desk.get("/operationlog.vexa?keywords=0000000011&print=1").body;
  EXPECT_EQ(occurrences(keyword, "<tr><td>"), static_cast<std::size_t>(pages::kMaxPrintedRows - 1));

  const std::string all = desk.get("/operationlog.vexa?print=1").body;
  EXPECT_EQ(occurrences(all, "<tr><td>"), 0u);
  EXPECT_TRUE(contains(all,
                       "<p class=\"report-error\">共 5001 条记录，超过打印上限 5000 条，不能完整"
                       "打印；请<a href=\"operationlog.vexa?format=csv\">导出CSV</a>或<a "
                       "href=\"operationlog.vexa?format=xlsx\">导出Excel</a>后打印。</p>"));
  EXPECT_FALSE(contains(all, "打印时间"));
  EXPECT_FALSE(contains(all, "window.print()"));
}

TEST(PrintView, AFilterThatCannotBeAppliedPrintsNothingAndSaysWhy) {
  PrintSite desk;
  addMonth(desk.site, 3);
  const std::string printed = desk.get("/operationlog.vexa?from=2024-02-30&print=1").body;
  EXPECT_TRUE(contains(printed, "日期“2024-02-30”无效"));
  EXPECT_EQ(occurrences(printed, "<tr><td>"), 0u);
  EXPECT_FALSE(contains(printed, "window.print()"));
}

TEST(PrintView, KeepsTheGuardsOfItsPages) {
  PrintSite desk;
  for (const char* target : {"/operationlog.vexa?print=1", "/viewbooks.vexa?overdue=1&print=1"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(desk.site.get(target).header("Location"), "http://test/login.vexa");
  }
}

// Books 1 to 4 lent out 100, 40, 31 and 2 days before today (by the system's clock), each to its
// own borrower; book 5 on the shelf. Borrower 0000000091 owns book 5, whose phone is 139-5.
void addLentBooks(PageSite& site) {
  auto db = site.db();
  const std::time_t now = std::time(nullptr);
  const int daysOut[] = {100, 40, 31, 2};
  for (int i = 1; i <= 5; ++i) {
    const std::string cid = "100000000" + std::to_string(i);
    db->exec(sql::kAddBook,
             {cid, std::string("rid"), "书" + std::to_string(i), "139-" + std::to_string(i)});
    if (i == 5) {
      db->exec("UPDATE UsrList SET CID = '0000000091' WHERE CID = ?", {cid});
      continue;
    }
    // The calendar day that many days back, as the overdue rule counts days.
    std::tm local = *std::localtime(&now);
    local.tm_mday -= daysOut[i - 1];
    local.tm_hour = 10;
    local.tm_isdst = -1;
    std::mktime(&local);
    char time[20];
    std::strftime(time, sizeof time, "%Y-%m-%d 10:00:00", &local);
    const std::string borrower = "000000009" + std::to_string(i);
    db->exec(sql::kLogLending,
             {cid, "书" + std::to_string(i), std::string("0000000001"), std::string("王五"),
              borrower, "借者" + std::to_string(i), std::string(sql::kOperationLend),
              std::string(time), std::string("事由"), std::string("SIG")});
    db->exec(sql::kLendOut, {std::string(time), std::string("事由"), cid});
  }
}

TEST(PrintView, TheListPrintsItsBooksOutOrOverdueWithBorrowerDaysAndPhone) {
  PrintSite desk;
  addLentBooks(desk.site);
  const std::string list = desk.get("/viewbooks.vexa?overdue=1").body;
  EXPECT_TRUE(contains(list,
                       "<a class=\"button border-blue\" href=\"viewbooks.vexa?overdue=1&amp;"
                       "print=1\" target=\"_blank\">打印超期清单</a>"));

  const std::string overdue = desk.get("/viewbooks.vexa?overdue=1&print=1").body;
  EXPECT_TRUE(contains(overdue, "<title>超期记录簿清单 - "));
  EXPECT_EQ(occurrences(overdue, "<tr><td>"), 3u);
  EXPECT_TRUE(contains(overdue, "<tr><td>书1</td><td>1000000001</td><td>借者1 (0000000091)</td>"));
  EXPECT_TRUE(contains(overdue, "</td><td>100</td><td>139-5</td><td>事由</td></tr>"));
  EXPECT_TRUE(contains(overdue, "</td><td>40</td><td></td><td>事由</td></tr>"));
  EXPECT_TRUE(contains(overdue, " · 共 3 本</div>"));
  EXPECT_FALSE(contains(overdue, "关键字"));
  EXPECT_TRUE(contains(overdue, "审核人：________________"));
  EXPECT_TRUE(contains(overdue, "window.print()"));

  const std::string out = desk.get("/viewbooks.vexa?print=1").body;
  EXPECT_TRUE(contains(out, "<title>借出记录簿清单 - "));
  EXPECT_EQ(occurrences(out, "<tr><td>"), 4u);
  EXPECT_TRUE(contains(out, "</td><td>2</td><td></td><td>事由</td></tr>"));
  // A borrower's name narrows the sheet to that person's books.
  const std::string held =
      desk.get("/viewbooks.vexa?print=1&keywords=" + HttpServer::percentEncode("借者2")).body;
  EXPECT_EQ(occurrences(held, "<tr><td>"), 1u);
  EXPECT_TRUE(contains(held, "<td>1000000002</td>"));
}

TEST(PrintView, PastTheLimitTheListPointsToTheCsv) {
  PrintSite desk;
  desk.site.db()->exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
      "INSERT INTO UsrList (CID, Name, TimeBorrow) "
      "SELECT printf('%010d', i), '员工', '2024-01-01 08:00:00' FROM n",
      {pages::kMaxPrintedRows + 1});
  const std::string printed = desk.get("/viewbooks.vexa?overdue=1&print=1").body;
  EXPECT_EQ(occurrences(printed, "<tr><td>"), 0u);
  EXPECT_TRUE(contains(printed,
                       "共 5001 本，超过打印上限 5000 本，不能完整打印；请<a "
                       "href=\"viewbooks.vexa?overdue=1&amp;format=csv\">导出CSV</a>或<a "
                       "href=\"viewbooks.vexa?overdue=1&amp;format=xlsx\">导出Excel</a>"));
  desk.site.db()->exec("DELETE FROM UsrList WHERE AutoID = 1");
  EXPECT_EQ(occurrences(desk.get("/viewbooks.vexa?overdue=1&print=1").body, "<tr><td>"), 5000u);
}

}  // namespace
