// The report's filters, the CSV downloads, the overdue marking and the activity picture, over
// HTTP against a temporary home with the pages' clock fixed at 2024-03-31 12:00 local time.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "HttpServer/UrlCodec.h"
#include "ListCells.h"
#include "PageSite.h"
#include "ReportSite.h"
#include "store/Statements.h"

namespace {

using testing_support::Answer;
using testing_support::PageSite;
using testing_support::PageSiteOptions;
using namespace testing_support::reports;

constexpr const char* kOk = "HTTP/1.1 200 OK";
constexpr const char* kBom = "\xEF\xBB\xBF";

std::string encoded(const std::string& text) { return HttpServer::percentEncode(text); }

bool contains(const std::string& body, const std::string& part) {
  return body.find(part) != std::string::npos;
}

// The first cell of each report row (the entry's number), top to bottom, joined by commas.
std::string entryNumbers(const std::string& body) {
  std::string numbers;
  for (std::size_t at = body.find("<tr><td>"); at != std::string::npos;
       at = body.find("<tr><td>", at)) {
    at += 8;
    if (!numbers.empty()) numbers += ',';
    numbers += body.substr(at, body.find("</td>", at) - at);
  }
  return numbers;
}

// The text between `open` and the next "<" after it, or "<none>".
std::string textAfter(const std::string& body, const std::string& open) {
  const std::size_t at = body.find(open);
  if (at == std::string::npos) return "<none>";
  const std::size_t from = at + open.size();
  return body.substr(from, body.find('<', from) - from);
}

// The books of the list, by number, and whether their row is marked overdue.
std::map<std::string, bool> overdueMarks(const std::string& body) {
  constexpr std::string_view kCid = "<td data-title=\"记录簿编号\">";
  std::map<std::string, bool> marks;
  for (std::size_t at = body.find("<tr"); at != std::string::npos; at = body.find("<tr", at + 1)) {
    const std::size_t cell = body.find(kCid, at);
    if (cell == std::string::npos) break;
    if (body.find("<tr", at + 1) < cell) continue;  // a row without cells (the header)
    const std::size_t from = cell + kCid.size();
    marks[body.substr(from, body.find("</td>", from) - from)] =
        body.compare(at, 20, "<tr class=\"overdue\">") == 0;
  }
  return marks;
}

// The day → count of the chart's bars of class `cls`, days with no events included.
std::map<std::string, int> bars(const std::string& body, const std::string& cls) {
  const std::string open = "<rect class=\"" + cls + "\" ";
  std::map<std::string, int> counts;
  for (std::size_t at = body.find(open); at != std::string::npos; at = body.find(open, at + 1)) {
    const std::size_t end = body.find('>', at);
    const std::string tag = body.substr(at, end - at);
    const std::string day = textAfter(tag + "<", "data-day=\"");
    const std::size_t count = tag.find("data-count=\"");
    if (count == std::string::npos) continue;  // the legend's key
    counts[day.substr(0, 10)] = std::stoi(tag.substr(count + 12));
  }
  return counts;
}

// ---- Filters ----

TEST(ReportFilters, EachFilterAloneAndCombined) {
  struct Case {
    std::string query;
    std::string entries;
  };
  const Case cases[] = {
      {"from=2024-03-02", "5,4,3,2"},
      {"to=2024-03-02", "3,2,1"},  // the whole last day, 23:59:59 included
      {"from=2024-03-02&to=2024-03-02", "3,2"},
      {"from=2024-03-04&to=2024-03-04", ""},
      {"op=" + encoded("借出"), "5,3,1"},
      {"op=" + encoded("归还"), "4,2"},
      {"keywords=" + encoded("张三"), "5,2,1"},  // book name
      {"keywords=0000000012", "4,3"},            // book number
      {"keywords=" + encoded("赵六"), "5,3"},    // operator name
      {"keywords=0000000002", "5,3"},            // operator number (and no book's)
      {"keywords=" + encoded("孙"), "5,3"},      // part of the borrower's name
      {"keywords=0000000021", "4,2,1"},          // borrower number
      {"keywords=nobody", ""},
      {"from=2024-03-02&op=" + encoded("借出") + "&keywords=" + encoded("张三"), "5"},
      {"to=2024-03-03&op=" + encoded("归还") + "&keywords=" + encoded("王五"), "4,2"},
      {"from=&to=&op=&keywords=", "5,4,3,2,1"},  // empty fields are no filter
  };
  ReportSite report;
  addFiveEvents(report.site);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Answer answer = report.get("/operationlog.vexa?" + c.query);
    ASSERT_EQ(answer.statusLine, kOk);
    EXPECT_EQ(entryNumbers(answer.body), c.entries);
    EXPECT_FALSE(contains(answer.body, "report-error"));
  }
  // The same filter from a form body.
  Answer posted =
      report.site.post("/operationlog.vexa", "op=" + encoded("归还"), report.operatorSession);
  EXPECT_EQ(entryNumbers(posted.body), "4,2");
}

TEST(ReportFilters, TheLastDayOfTheCalendarIsAWholeDay) {
  struct Case {
    std::string query;
    std::string entries;
    std::string lendings;  // the activity's count for the range
  };
  const Case cases[] = {
      {"to=9999-12-31", "8,7,6,5,4,3,2,1", "2"},
      {"from=9999-12-31&to=9999-12-31", "8,7", "2"},
      {"from=9999-12-30&to=9999-12-30", "6", "0"},
      {"from=2024-03-05&to=9999-12-30", "6,5", "1"},
  };
  ReportSite report;
  addFiveEvents(report.site);
  for (const char* time : {"9999-12-30 10:00:00", "9999-12-31 00:00:00", "9999-12-31 23:59:59"}) {
    const bool lend = std::string_view(time) != "9999-12-30 10:00:00";
    addEvent(report.site, {"0000000011", "张三", "0000000001", "王五", "0000000021", "钱九",
                           lend ? kLend : kReturn, time, lend ? "补充训练" : ""});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Answer answer = report.get("/operationlog.vexa?" + c.query);
    ASSERT_EQ(answer.statusLine, kOk);
    EXPECT_EQ(entryNumbers(answer.body), c.entries);
    EXPECT_EQ(textAfter(answer.body, "<b class=\"figure-lendings\">"), c.lendings);
    // The download holds the same events.
    const std::string csv = report.get("/operationlog.vexa?" + c.query + "&format=csv").body;
    std::string numbers;
    for (std::size_t at = csv.find("\r\n\""); at != std::string::npos;
         at = csv.find("\r\n\"", at + 3)) {
      if (at + 3 >= csv.size()) break;
      if (!numbers.empty()) numbers += ',';
      numbers += csv.substr(at + 3, csv.find('"', at + 3) - at - 3);
    }
    EXPECT_EQ(numbers, c.entries);
  }
}

TEST(ReportFilters, SurvivePagingInLinksGoToFormCaptionAndExportLink) {
  ReportSite report;
  for (int i = 1; i <= 70; ++i) {
    const std::string day = std::string("2024-03-") + (i <= 35 ? "10" : "11");
    addEvent(report.site,
             {"0000000011", i % 7 == 0 ? "张&三" : "李四", "0000000001", "王五", "0000000021",
              "钱九", i % 2 ? kLend : kReturn, day + " 08:00:00", std::nullopt});
  }
  // 35 lendings; 5 of them (i = 7, 21, 35, 49, 63) of "张&三".
  const std::string op = encoded("借出");
  const std::string base = "operationlog.vexa?op=" + op + "&amp;";
  Answer first = report.get("/operationlog.vexa?op=" + op);
  std::string newestLendings;  // 69, 67, ... 11: thirty to the first page
  for (int i = 69; i >= 11; i -= 2) newestLendings += (i == 69 ? "" : ",") + std::to_string(i);
  EXPECT_EQ(entryNumbers(first.body), newestLendings);
  EXPECT_TRUE(contains(first.body, "<a class=\"button\" href=\"" + base + "page=2\">下一页</a>"));
  EXPECT_TRUE(contains(first.body, "<span class=\"button\">第1页/共2页</span>"));
  EXPECT_TRUE(contains(
      first.body,
      R"(<form class="form-inline" method="get"><input type="hidden" name="op" value="借出">)"));
  EXPECT_TRUE(contains(first.body, R"(<div class="report-caption">借出</div>)"));
  EXPECT_TRUE(contains(first.body, R"(<option value="借出" selected="selected">借出</option>)"));
  EXPECT_TRUE(contains(first.body, "href=\"" + base + "format=csv\">导出CSV</a>"));
  EXPECT_TRUE(contains(first.body, "href=\"" + base + "format=xlsx\">导出Excel</a>"));

  Answer second = report.get("/operationlog.vexa?op=" + op + "&page=2");
  EXPECT_EQ(entryNumbers(second.body), "9,7,5,3,1");
  EXPECT_TRUE(contains(second.body, "<a class=\"button\" href=\"" + base + "page=1\">上一页</a>"));

  // All four, encoded in the links and escaped in the fields and the caption.
  const std::string all =
      "from=2024-03-10&to=2024-03-11&op=" + op + "&keywords=" + encoded("张&三");
  Answer combined = report.get("/operationlog.vexa?" + all);
  EXPECT_EQ(entryNumbers(combined.body), "63,49,35,21,7");
  EXPECT_TRUE(contains(combined.body,
                       "href=\"operationlog.vexa?from=2024-03-10&amp;to=2024-03-11&amp;op=" + op +
                           "&amp;keywords=%E5%BC%A0%26%E4%B8%89&amp;format=csv\""));
  EXPECT_TRUE(contains(combined.body,
                       "href=\"operationlog.vexa?from=2024-03-10&amp;to=2024-03-11&amp;op=" + op +
                           "&amp;keywords=%E5%BC%A0%26%E4%B8%89&amp;format=xlsx\""));
  EXPECT_TRUE(contains(
      combined.body,
      R"(<input type="hidden" name="from" value="2024-03-10"><input type="hidden" name="to" value="2024-03-11"><input type="hidden" name="op" value="借出"><input type="hidden" name="keywords" value="张&amp;三">)"));
  EXPECT_TRUE(contains(
      combined.body,
      R"(<div class="report-caption">2024-03-10 至 2024-03-11 · 借出 · 关键字：张&amp;三</div>)"));
  EXPECT_TRUE(contains(
      combined.body,
      R"(name="keywords" aria-label="员工号/姓名" placeholder="员工号/姓名" value="张&amp;三">)"));
  // The go-to form's page input and the filters together.
  Answer goTo = report.get("/operationlog.vexa?" + all + "&page=9");
  EXPECT_TRUE(contains(goTo.body, "<span class=\"button\">第1页/共1页</span>"));
}

TEST(ReportFilters, AnUnusableFilterGetsAMessageNotAFailure) {
  struct Case {
    std::string query;
    std::string message;
  };
  const Case cases[] = {
      {"from=2024-02-30", "日期“2024-02-30”无效，请按 YYYY-MM-DD 填写"},
      {"to=20240301", "日期“20240301”无效，请按 YYYY-MM-DD 填写"},
      {"from=2024-3-1&to=2024-03-05", "日期“2024-3-1”无效，请按 YYYY-MM-DD 填写"},
      {"from=%3Cb%3E", "日期“&lt;b&gt;”无效，请按 YYYY-MM-DD 填写"},
      {"from=2024-03-05&to=2024-03-01", "开始日期不能晚于结束日期"},
      {"op=lend", "事件只能是借出或归还"},
  };
  ReportSite report;
  addFiveEvents(report.site);
  for (const auto& c : cases) {
    for (const std::string& extra : {std::string(), std::string("&format=csv")}) {
      SCOPED_TRACE(c.query + extra);
      Answer answer = report.get("/operationlog.vexa?" + c.query + extra);
      ASSERT_EQ(answer.statusLine, kOk);
      EXPECT_EQ(answer.header("Content-Type"), "text/html; charset=UTF-8");
      EXPECT_TRUE(contains(answer.body, "<p class=\"report-error\">" + c.message + "</p>"));
      EXPECT_EQ(entryNumbers(answer.body), "");
      EXPECT_TRUE(contains(answer.body, "<span class=\"button\">第0页/共0页</span>"));
      // No page before or after an empty report.
      EXPECT_TRUE(
          contains(answer.body,
                   R"(<button type="button" class="button" disabled="disabled">上一页</button>)"
                   R"(<button type="button" class="button" disabled="disabled">下一页</button>)"));
      EXPECT_FALSE(contains(answer.body, "<svg"));
    }
  }
}

// ---- CSV ----

TEST(CsvExport, TheLogAsBytesWithMarkQuotingFormulaGuardAndCrLf) {
  ReportSite report;
  addEvent(report.site, {"0012345678", "张\"三", "0000000001", "王五", "0000000009",
                         "=HYPERLINK(\"http://x\")", kLend, "2024-03-01 09:00:00", "a,b\r\nc"});
  addEvent(report.site, {"0000000002", "@SUM(A1)", "0000000001", "-1", "+8613800000000", "\tTab",
                         kReturn, "2024-03-02 10:00:00", std::nullopt});
  addEvent(report.site, {"0000000003", "\rCR", "0000000001", "王五", "0000000009", "钱九", kLend,
                         "2024-03-03 11:00:00", ""});
  Answer answer = report.get("/operationlog.vexa?format=csv");
  ASSERT_EQ(answer.statusLine, kOk);
  EXPECT_EQ(answer.header("Content-Type"), "text/csv; charset=UTF-8");
  EXPECT_EQ(answer.header("Content-Disposition"),
            "attachment; filename=\"operationlog-2024-03-31.csv\"");
  EXPECT_EQ(
      answer.body,
      std::string(kBom) +
          "\"记录号\",\"操作时间\",\"记录簿编号\",\"记录簿\",\"事件\",\"经手人员工号\","
          "\"经手人\",\"借出人员工号\",\"借出人\",\"借出事由\",\"撤销记录号\",\"已撤销\"\r\n"
          "\"3\",\"2024-03-03 11:00:00\",\"0000000003\",\"'\rCR\",\"借出\",\"0000000001\","
          "\"王五\",\"0000000009\",\"钱九\",\"\",\"\",\"\"\r\n"
          "\"2\",\"2024-03-02 10:00:00\",\"0000000002\",\"'@SUM(A1)\",\"归还\",\"0000000001\","
          "\"'-1\",\"'+8613800000000\",\"'\tTab\",\"\",\"\",\"\"\r\n"
          "\"1\",\"2024-03-01 09:00:00\",\"0012345678\",\"张\"\"三\",\"借出\",\"0000000001\","
          "\"王五\",\"0000000009\",\"'=HYPERLINK(\"\"http://x\"\")\",\"a,b\r\nc\",\"\",\"\"\r\n");

  // Filtered: only the matching rows, all of them whatever the page.
  Answer filtered = report.get("/operationlog.vexa?op=" + encoded("归还") + "&page=7&format=csv");
  EXPECT_EQ(filtered.body.substr(filtered.body.find("\r\n") + 2),
            "\"2\",\"2024-03-02 10:00:00\",\"0000000002\",\"'@SUM(A1)\",\"归还\",\"0000000001\","
            "\"'-1\",\"'+8613800000000\",\"'\tTab\",\"\",\"\",\"\"\r\n");
}

TEST(CsvExport, TheBookListWithItsFiltersAndDaysOut) {
  ReportSite report;
  addBook(report.site, "0000000001", "张三", "2024-02-29 08:00:00", "补充训练");
  addBook(report.site, "0000000002", "=李四", "2024-03-01 08:00:00");
  addBook(report.site, "0000000003", "王五");
  const std::string header = std::string(kBom) +
                             "\"姓名\",\"记录簿编号\",\"借出时间\",\"借出事由\",\"借出天数\","
                             "\"超期\",\"借出人员工号\",\"借出人姓名\",\"借出人电话\"\r\n";
  // No lending in the log: no borrower.
  const std::string zhang =
      "\"张三\",\"0000000001\",\"2024-02-29 08:00:00\",\"补充训练\",\"31\",\"是\","
      "\"\",\"\",\"\"\r\n";
  Answer all = report.get("/viewbooks.vexa?format=csv");
  EXPECT_EQ(all.header("Content-Type"), "text/csv; charset=UTF-8");
  EXPECT_EQ(all.header("Content-Disposition"), "attachment; filename=\"viewbooks-2024-03-31.csv\"");
  EXPECT_EQ(all.body, header +
                          "\"'=李四\",\"0000000002\",\"2024-03-01 08:00:00\",\"\",\"30\",\"\","
                          "\"\",\"\",\"\"\r\n" +
                          zhang + "\"王五\",\"0000000003\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
  EXPECT_EQ(report.get("/viewbooks.vexa?overdue=1&format=csv").body, header + zhang);
  EXPECT_EQ(report.get("/viewbooks.vexa?keywords=" + encoded("张") + "&format=csv").body,
            header + zhang);
  EXPECT_EQ(report.get("/viewbooks.vexa?keywords=nobody&format=csv").body, header);
}

TEST(CsvExport, KeepsTheGuardsOfItsPage) {
  ReportSite report;
  for (const char* target : {"/operationlog.vexa?format=csv", "/viewbooks.vexa?format=csv"}) {
    SCOPED_TRACE(target);
    Answer nobody = report.site.get(target);
    EXPECT_EQ(nobody.header("Location"), "http://test/login.vexa");
    EXPECT_EQ(nobody.body.find(kBom), std::string::npos);
  }
  const std::string admin = report.site.adminSession();
  EXPECT_EQ(report.site.get("/viewbooks.vexa?format=csv", admin).header("Content-Type"),
            "text/csv; charset=UTF-8");
  EXPECT_EQ(report.site.get("/operationlog.vexa?format=csv", admin).header("Content-Type"),
            "text/csv; charset=UTF-8");
}

TEST(CsvExport, ManyRowsArriveWholeAcrossBlocks) {
  ReportSite report;
  {
    auto db = report.site.db();
    db->beginWrite();
    for (int i = 1; i <= 3000; ++i) {
      db->exec(store::sql::kLogReturn,
               {std::string("0000000011"), "名" + std::to_string(i), std::string("0000000001"),
                std::string("王五"), std::string("0000000021"), std::string("钱九"),
                std::string(kReturn), std::string("2024-03-10 08:00:00"), std::string("SIG")});
    }
    db->commit();
  }
  const std::string body = report.get("/operationlog.vexa?format=csv").body;
  std::size_t lines = 0;
  for (std::size_t at = body.find("\r\n"); at != std::string::npos;
       at = body.find("\r\n", at + 2)) {
    ++lines;
  }
  EXPECT_EQ(lines, 3001u);
  EXPECT_TRUE(contains(body, "\r\n\"3000\",\"2024-03-10 08:00:00\",\"0000000011\",\"名3000\","));
  EXPECT_TRUE(
      body.ends_with("\r\n\"1\",\"2024-03-10 08:00:00\",\"0000000011\",\"名1\",\"归还\","
                     "\"0000000001\",\"王五\",\"0000000021\",\"钱九\",\"\",\"\",\"\"\r\n"));
}

// ---- Without the settings ----

// A file of tests/http/golden: the pages as they look without the report settings, and their
// rows. "@BUILD_YEAR@" stands for the year of the build.
std::string goldenFile(const char* name) {
  std::ifstream in(std::filesystem::path(RB_GOLDEN_DIR) / name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (std::size_t at = text.find("@BUILD_YEAR@"); at != std::string::npos;
       at = text.find("@BUILD_YEAR@", at)) {
    text.replace(at, std::string_view("@BUILD_YEAR@").size(), RB_BUILD_YEAR);
  }
  return text;
}

// `body` with the report's print time, which is local time, as "@PRINTED_AT@".
std::string withoutPrintTime(std::string body) {
  const std::string label = "打印时间：";
  const std::size_t at = body.find(label);
  if (at != std::string::npos) body.replace(at + label.size(), 19, "@PRINTED_AT@");
  return body;
}

TEST(WithoutTheNewSettings, TheListAndTheReportKeepTheirBytes) {
  PageSite site;  // neither overduedays nor reports set
  site.db()->execScript(goldenFile("fixture.sql"));
  const std::string session = site.session("0000000001", "王五");
  EXPECT_EQ(site.get("/viewbooks.vexa", session).body, goldenFile("viewbooks.html"));
  EXPECT_EQ(withoutPrintTime(site.get("/operationlog.vexa", session).body),
            goldenFile("operationlog.html"));
  // A bad filter still says why, without the tools around it.
  Answer bad = site.get("/operationlog.vexa?from=2024-02-30", session);
  EXPECT_TRUE(contains(bad.body, "<p class=\"noprint report-error\">日期“2024-02-30”无效"));
  EXPECT_FALSE(contains(bad.body, "report-filter"));
}

// ---- Overdue books ----

TEST(OverdueBooks, MarkedOnlyPastTheLimitAndListedAloneOnRequest) {
  struct Case {
    std::int64_t setting;
    const char* lentAt;
    bool overdue;
  };
  const Case cases[] = {
      {30, "2024-03-01 23:59:59", false},  // 30 days: exactly the limit
      {30, "2024-02-29 00:00:01", true},   // 31 days
      {7, "2024-03-24 08:00:00", false},  {7, "2024-03-23 20:00:00", true},
      {0, "2020-01-01 08:00:00", false},  // 0: no marking at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lentAt);
    ReportSite report(c.setting);
    addBook(report.site, "0000000001", "张三", c.lentAt, "补充训练");
    addBook(report.site, "0000000002", "李四", "2024-03-30 08:00:00");
    addBook(report.site, "0000000003", "王五");  // on the shelf
    Answer list = report.get("/viewbooks.vexa");
    EXPECT_EQ(overdueMarks(list.body),
              (std::map<std::string, bool>{
                  {"0000000001", c.overdue}, {"0000000002", false}, {"0000000003", false}}));
    // The cells stay as they were: the mark is the row's class and the style sheet's.
    EXPECT_TRUE(
        contains(list.body, std::string("<td data-title=\"借出时间\">") + c.lentAt + "</td>"));

    const bool marking = c.setting > 0;
    EXPECT_EQ(contains(list.body, "只看超期"), marking);
    Answer only = report.get("/viewbooks.vexa?overdue=1");
    std::map<std::string, bool> shown = overdueMarks(only.body);
    if (marking) {
      EXPECT_EQ(shown.size(), c.overdue ? 1u : 0u);
      EXPECT_TRUE(contains(
          only.body,
          R"(<input type="checkbox" name="overdue" value="1" checked="checked"> 只看超期)"));
      EXPECT_TRUE(contains(only.body, R"(href="viewbooks.vexa?overdue=1&amp;format=csv")"));
    } else {
      EXPECT_EQ(shown.size(), 3u);  // the filter is off with the marking
      EXPECT_TRUE(contains(only.body, R"(href="viewbooks.vexa?format=csv")"));
    }
    EXPECT_EQ(textAfter(report.get("/operationlog.vexa").body, "<b class=\"figure-overdue\">"),
              marking ? (c.overdue ? "1" : "0") : "<none>");
  }
}

TEST(OverdueBooks, TheOverdueFilterPagesWithItsKeyword) {
  ReportSite report;
  {
    // Books 1 to 15 lent in February (overdue), 16 and 17 on 2024-03-20, 18 to 20 never.
    auto db = report.site.db();
    db->beginWrite();
    for (int i = 1; i <= 20; ++i) {
      const std::string cid = std::to_string(1000000000 + i);
      db->exec(store::sql::kAddBook, {cid, std::string("rid"),
                                      (i % 2 ? "甲" : "乙") + std::to_string(i), std::string("m")});
      if (i <= 17) {
        const std::string day = std::to_string(100 + i + 1).substr(1);
        const std::string lentAt = i <= 15 ? "2024-02-" + day + " 08:00:00" : "2024-03-20 08:00:00";
        db->exec(store::sql::kLendOut, {lentAt, std::string(""), cid});
      }
    }
    db->commit();
  }
  Answer first = report.get("/viewbooks.vexa?overdue=1");
  EXPECT_EQ(overdueMarks(first.body).size(), 15u);
  EXPECT_TRUE(contains(first.body, "<span class=\"button\">第1页/共1页</span>"));
  Answer keyword = report.get("/viewbooks.vexa?keywords=" + encoded("甲") + "&overdue=1");
  EXPECT_EQ(overdueMarks(keyword.body).size(), 8u);  // the odd ones of 1 to 15
  // Three more overdue books make a second page.
  report.site.db()->exec(
      "UPDATE UsrList SET TimeBorrow = '2024-01-01 08:00:00' WHERE TimeBorrow IS NULL");
  Answer all = report.get("/viewbooks.vexa?overdue=1");
  EXPECT_TRUE(contains(all.body, "<span class=\"button\">第1页/共2页</span>"));
  EXPECT_TRUE(contains(
      all.body, R"(<a class="button" href="viewbooks.vexa?overdue=1&amp;page=2">下一页</a>)"));
  EXPECT_EQ(overdueMarks(report.get("/viewbooks.vexa?overdue=1&page=2").body).size(), 3u);
}

TEST(OverdueBooks, TheWorkspaceAsksHowLongAnOverdueBookIsOut) {
  struct Case {
    std::int64_t setting;
    const char* cid;
    std::string body;
  };
  const std::string plain = "{\r\n    \"result\":\"success\"\r\n}";
  const Case cases[] = {
      {30, "0000000001",
       "{\r\n    \"daysout\":31,\r\n    \"overduedays\":30,\r\n    \"result\":\"success\"\r\n}"},
      {30, "0000000002", plain},  // 30 days
      {30, "0000000003", plain},  // on the shelf
      {30, "0000000009", "{\r\n    \"result\":\"notfound\"\r\n}"},
      {30, "", "{\r\n    \"result\":\"error\"\r\n}"},
      {0, "0000000001", plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cid);
    ReportSite report(c.setting);
    addBook(report.site, "0000000001", "张三", "2024-02-29 08:00:00");
    addBook(report.site, "0000000002", "李四", "2024-03-01 08:00:00");
    addBook(report.site, "0000000003", "王五");
    Answer answer =
        report.site.post("/getdaysout.vexa", std::string("cid=") + c.cid, report.operatorSession);
    EXPECT_EQ(answer.header("Content-Type"), "text/json; charset=UTF-8");
    EXPECT_EQ(answer.body, c.body);
    EXPECT_EQ(report.site.post("/getdaysout.vexa", "cid=0000000001").body,
              "{\r\n    \"result\":\"timeout\"\r\n}");
  }
}

// ---- Activity ----

TEST(Activity, CountsOfTheRangeAndOneBarPairPerDay) {
  ReportSite report;
  addFiveEvents(report.site);
  addBook(report.site, "0000000011", "张三", "2024-03-05 08:00:00");
  addBook(report.site, "0000000012", "李四", "2024-01-05 08:00:00");
  addBook(report.site, "0000000013", "王五");

  // Default: the last 30 days, 2024-03-02 to 2024-03-31.
  Answer plain = report.get("/operationlog.vexa");
  EXPECT_TRUE(contains(plain.body,
                       "<span>2024-03-02 至 2024-03-31：借出 <b class=\"figure-lendings\">2</b> "
                       "次，归还 <b class=\"figure-returns\">2</b> 次</span>"));
  EXPECT_EQ(textAfter(plain.body, "<b class=\"figure-lent\">"), "2");
  EXPECT_EQ(textAfter(plain.body, "<b class=\"figure-overdue\">"), "1");
  std::map<std::string, int> lendings = bars(plain.body, "bar-lend");
  std::map<std::string, int> returns = bars(plain.body, "bar-return");
  EXPECT_EQ(lendings.size(), 30u);
  EXPECT_EQ(returns.size(), 30u);
  EXPECT_EQ(lendings.begin()->first, "2024-03-02");
  EXPECT_EQ(lendings.rbegin()->first, "2024-03-31");
  EXPECT_EQ(lendings["2024-03-02"], 1);
  EXPECT_EQ(lendings["2024-03-05"], 1);
  EXPECT_EQ(returns["2024-03-02"], 1);
  EXPECT_EQ(returns["2024-03-03"], 1);
  EXPECT_EQ(lendings["2024-03-03"], 0);

  // A chosen range, keyword and event: the figures and the picture follow all three, and the
  // event filtered out is not counted at all.
  const std::string range =
      "/operationlog.vexa?from=2024-03-01&to=2024-03-03&keywords=" + encoded("王五") + "&op=";
  Answer ranged = report.get(range + encoded("归还"));
  EXPECT_EQ(entryNumbers(ranged.body), "4,2");
  EXPECT_TRUE(contains(ranged.body,
                       "<span>2024-03-01 至 2024-03-03：归还 <b class=\"figure-returns\">2</b> "
                       "次</span>"));
  EXPECT_FALSE(contains(ranged.body, "figure-lendings"));
  EXPECT_EQ(bars(ranged.body, "bar-lend"),
            (std::map<std::string, int>{{"2024-03-01", 0}, {"2024-03-02", 0}, {"2024-03-03", 0}}));
  EXPECT_EQ(bars(ranged.body, "bar-return"),
            (std::map<std::string, int>{{"2024-03-01", 0}, {"2024-03-02", 1}, {"2024-03-03", 1}}));
  Answer lent = report.get(range + encoded("借出"));
  EXPECT_TRUE(contains(lent.body,
                       "<span>2024-03-01 至 2024-03-03：借出 <b class=\"figure-lendings\">1</b> "
                       "次</span>"));
  EXPECT_FALSE(contains(lent.body, "figure-returns"));
  EXPECT_EQ(bars(lent.body, "bar-return"),
            (std::map<std::string, int>{{"2024-03-01", 0}, {"2024-03-02", 0}, {"2024-03-03", 0}}));
  Answer both = report.get(range);
  EXPECT_TRUE(contains(both.body,
                       "<span>2024-03-01 至 2024-03-03：借出 <b class=\"figure-lendings\">1</b> "
                       "次，归还 <b class=\"figure-returns\">2</b> 次</span>"));

  // A range longer than the chart draws: the figures cover it all, the bars its last days.
  Answer longRange = report.get("/operationlog.vexa?from=2020-01-01&to=2024-03-31");
  EXPECT_EQ(textAfter(longRange.body, "<b class=\"figure-lendings\">"), "3");
  EXPECT_EQ(bars(longRange.body, "bar-lend").size(), 366u);
  EXPECT_TRUE(contains(longRange.body, "<span>（图为 2023-04-01 起）</span>"));

  // The right-aligned labels: the busiest day's count at the top of the scale, 0 at its foot and
  // the last day under the axis; a range with no events has no top.
  const auto rightAligned = [](const std::string& body) {
    std::vector<std::string> labels;
    constexpr std::string_view kLabel = "text-anchor=\"end\">";
    for (std::size_t at = body.find(kLabel); at != std::string::npos; at = body.find(kLabel, at)) {
      at += kLabel.size();
      labels.push_back(body.substr(at, body.find('<', at) - at));
    }
    return labels;
  };
  EXPECT_EQ(rightAligned(plain.body), (std::vector<std::string>{"1", "0", "2024-03-31"}));
  EXPECT_EQ(rightAligned(report.get("/operationlog.vexa?from=2023-01-01&to=2023-01-31").body),
            (std::vector<std::string>{"0", "2023-01-31"}));
}

}  // namespace
