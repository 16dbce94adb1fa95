// The workbook downloads of the report, the book list and the administration log, read back by
// openpyxl (Debian's python3-openpyxl, a Linux program) and held against the CSV download of the
// same request.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "HttpServer/UrlCodec.h"
#include "PageSite.h"
#include "ReportSite.h"

namespace {

using testing_support::Answer;
using namespace testing_support::reports;

// The server names a charset in every reply's type.
constexpr const char* kXlsxType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet; charset=UTF-8";

using Rows = std::vector<std::vector<std::string>>;

// The records of a CSV download, each field without its quotes and without the apostrophe that
// guards a formula (a workbook's text cell needs none).
Rows csvRows(std::string_view body) {
  body.remove_prefix(3);  // the byte-order mark
  Rows rows;
  std::vector<std::string> record;
  while (!body.empty()) {
    EXPECT_EQ(body.front(), '"');
    body.remove_prefix(1);
    std::string field;
    for (;;) {
      const std::size_t quote = body.find('"');
      field.append(body.substr(0, quote));
      body.remove_prefix(quote + 1);
      if (body.empty() || body.front() != '"') break;
      field += '"';
      body.remove_prefix(1);
    }
    if (field.size() > 1 && field[0] == '\'' &&
        std::string_view("=+-@\t\r").find(field[1]) != std::string_view::npos) {
      field.erase(0, 1);
    }
    record.push_back(field);
    if (body.starts_with(",")) {
      body.remove_prefix(1);
    } else {
      EXPECT_TRUE(body.starts_with("\r\n"));
      body.remove_prefix(2);
      rows.push_back(std::move(record));
      record.clear();
    }
  }
  return rows;
}

// What openpyxl reads from `workbook` (see xlsxcells.py).
nlohmann::json readBack(const std::string& workbook) {
  testing_support::TempDir dir;
  const std::filesystem::path file = dir.path() / "download.xlsx";
  std::ofstream(file, std::ios::binary) << workbook;
  const std::string command = "/usr/bin/python3 " RB_XLSX_READER " '" + file.string() + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe))
    out.append(buffer, read);
  EXPECT_EQ(pclose(pipe), 0) << out;
  return nlohmann::json::parse(out, nullptr, false);
}

// The cells of a sheet as text, an empty cell as ""; every filled cell must be a text cell.
Rows sheetRows(const nlohmann::json& sheet) {
  Rows rows;
  for (const auto& row : sheet["rows"]) {
    std::vector<std::string> cells;
    for (const auto& cell : row) {
      if (cell.is_null()) {
        cells.emplace_back();
        continue;
      }
      EXPECT_EQ(cell[0], "s") << cell.dump();
      EXPECT_TRUE(cell[1].is_string()) << cell.dump();
      cells.push_back(cell[1].is_string() ? cell[1].get<std::string>() : cell[1].dump());
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

// The rows of `target`'s CSV download, padded to the header's width for comparison with the
// workbook, whose trailing empty cells do not exist; fetched in `session`, default the operator's.
void expectSameRowsAsCsv(ReportSite& report, const std::string& target,
                         const std::string& session = "") {
  SCOPED_TRACE(target);
  const std::string& id = session.empty() ? report.operatorSession : session;
  const Answer csv = report.site.get(target + "format=csv", id);
  const Answer xlsx = report.site.get(target + "format=xlsx", id);
  ASSERT_EQ(xlsx.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(xlsx.header("Content-Type"), kXlsxType);
  const nlohmann::json book = readBack(xlsx.body);
  ASSERT_TRUE(book.contains("sheets"));
  ASSERT_EQ(book["sheets"].size(), 1u);
  const nlohmann::json& sheet = book["sheets"][0];
  EXPECT_EQ(sheet["freeze"], "A2");
  EXPECT_EQ(sheet["headerBold"], true);
  Rows cells = sheetRows(sheet);
  const Rows expected = csvRows(csv.body);
  ASSERT_FALSE(expected.empty());
  for (auto& row : cells) row.resize(expected[0].size());
  EXPECT_EQ(cells, expected);
}

TEST(XlsxExport, TheLogHoldsTheCsvRowsAsTextCells) {
  ReportSite report;
  addEvent(report.site, {"0012345678", "张\"三", "0000000001", "王五", "0000000009",
                         "=HYPERLINK(\"http://x\")", kLend, "2024-03-01 09:00:00", "a,b\r\nc"});
  addEvent(report.site, {"0000000002", "@SUM(A1)", "0000000001", "-1", "+8613800000000", "\tTab",
                         kReturn, "2024-03-02 10:00:00", std::nullopt});
  addEvent(report.site, {"0310244532", "<b>&amp;", "0000000001", "王五", "0000000009", "钱九",
                         kLend, "2024-03-03 11:00:00", ""});
  addFiveEvents(report.site);
  const std::string op = HttpServer::percentEncode("借出");
  for (const std::string& target : std::vector<std::string>{
           "/operationlog.vexa?", "/operationlog.vexa?op=" + op + "&",
           "/operationlog.vexa?keywords=" + HttpServer::percentEncode("张") + "&page=3&",
           "/operationlog.vexa?keywords=nobody&"}) {
    expectSameRowsAsCsv(report, target);
  }
  const Answer answer = report.get("/operationlog.vexa?format=xlsx");
  EXPECT_EQ(answer.header("Content-Disposition"),
            "attachment; filename=\"operationlog-2024-03-31.xlsx\"");
  // Leading zeros and a number too long for a spreadsheet's numbers stay as they were.
  const Rows cells = sheetRows(readBack(answer.body)["sheets"][0]);
  ASSERT_EQ(cells.size(), 9u);
  EXPECT_EQ(cells[6][2], "0310244532");
  EXPECT_EQ(cells[7][7], "+8613800000000");
  EXPECT_EQ(cells[8][2], "0012345678");
}

TEST(XlsxExport, TheBookListHoldsTheCsvRowsOfEachFilter) {
  ReportSite report;
  addBook(report.site, "0000000001", "张三", "2024-02-29 08:00:00", "补充训练");
  addBook(report.site, "0000000002", "=李四", "2024-03-01 08:00:00");
  addBook(report.site, "0310244532", "王五");
  for (const std::string& target :
       std::vector<std::string>{"/viewbooks.vexa?", "/viewbooks.vexa?overdue=1&",
                                "/viewbooks.vexa?keywords=" + HttpServer::percentEncode("张") + "&",
                                "/viewbooks.vexa?keywords=nobody&"}) {
    expectSameRowsAsCsv(report, target);
  }
  EXPECT_EQ(report.get("/viewbooks.vexa?format=xlsx").header("Content-Disposition"),
            "attachment; filename=\"viewbooks-2024-03-31.xlsx\"");
}

TEST(XlsxExport, TheAdministrationLogHoldsTheCsvRows) {
  ReportSite report;
  const std::string admin = report.site.adminSession();
  for (const auto& [cid, name] :
       {std::pair{"0012345678", "=张三"}, std::pair{"0310244532", "李四"}}) {
    ASSERT_EQ(report.site
                  .post("/adminusersaction.vexa",
                        testing_support::formBody(
                            {{"action", "add"}, {"cid", cid}, {"name", name}, {"mobile", "-1"}}),
                        admin)
                  .statusLine,
              testing_support::kOk);
  }
  report.site.post("/adminusersaction.vexa",
                   testing_support::formBody({{"action", "del"}, {"id", "1"}}), admin);
  for (const std::string& target :
       std::vector<std::string>{"/adminlog.vexa?", "/adminlog.vexa?keywords=0310244532&",
                                "/adminlog.vexa?keywords=x&"}) {
    expectSameRowsAsCsv(report, target, admin);
  }
  const Answer answer = report.site.get("/adminlog.vexa?format=xlsx", admin);
  EXPECT_EQ(answer.header("Content-Disposition"),
            "attachment; filename=\"adminlog-2024-03-31.xlsx\"");
  const Rows cells = sheetRows(readBack(answer.body)["sheets"][0]);
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[1][5], "0012345678");  // the deletion, newest first
  EXPECT_EQ(cells[2][5], "0310244532");
}

TEST(XlsxExport, ColumnsAreAsWideAsTheirWidestCell) {
  ReportSite report;
  addBook(report.site, "0000000001", std::string(80, 'x'), "2024-02-29 08:00:00",
          "补充训练补充训练补充训练");
  const nlohmann::json sheet =
      readBack(report.get("/viewbooks.vexa?format=xlsx").body)["sheets"][0];
  struct Case {
    const char* column;
    double width;
  };
  const Case cases[] = {
      {"A", 60},  // 80 characters: the widest a column is made
      {"B", 11},  // ten digits, one to spare
      {"C", 20},  // "2024-02-29 08:00:00"
      {"D", 25},  // twelve wide characters
      {"E", 9},   // its header, "借出天数", is wider than "31"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    ASSERT_TRUE(sheet["widths"].contains(c.column));
    EXPECT_NEAR(sheet["widths"][c.column].get<double>(), c.width, 0.75);
  }
}

TEST(XlsxExport, KeepsTheGuardsOfItsPage) {
  ReportSite report;
  for (const char* target : {"/operationlog.vexa?format=xlsx", "/viewbooks.vexa?format=xlsx"}) {
    SCOPED_TRACE(target);
    const Answer nobody = report.site.get(target);
    EXPECT_EQ(nobody.header("Location"), "http://test/login.vexa");
    EXPECT_NE(nobody.header("Content-Type"), kXlsxType);
    const std::string admin = report.site.adminSession();
    EXPECT_EQ(report.site.get(target, admin).header("Content-Type"), kXlsxType);
  }
  // A filter that cannot be applied shows the report with its message, as for the CSV.
  const Answer bad = report.get("/operationlog.vexa?from=2024-02-30&format=xlsx");
  EXPECT_EQ(bad.header("Content-Type"), "text/html; charset=UTF-8");
}

}  // namespace
