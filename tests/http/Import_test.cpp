// The import services adminusersimport and adminborrowersimport over HTTP: what the preview
// tells, what the apply writes (all or nothing), the refusals of whole files and of single
// rows, and the guards.
#include "pages/Import.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "PageSite.h"

namespace {

using nlohmann::json;
using testing_support::Answer;
using testing_support::errorReply;
using testing_support::kJson;
using testing_support::kOk;
using testing_support::kTimeout;
using testing_support::PageSite;

const std::string kBookHeader = R"(["姓名","员工号","身份证号","电话"])";

// Each part opens with the boundary "--B" and the last line closes with "--B--". The rows part
// carries a filename, so it travels as an uploaded file, while the step is a plain field.
std::string multipartBody(const std::string& step, const std::string& rows) {
  return "--B\r\nContent-Disposition: form-data; name=\"step\"\r\n\r\n" + step +
         "\r\n--B\r\nContent-Disposition: form-data; name=\"rows\"; filename=\"rows.json\"\r\n"
         "Content-Type: application/json\r\n\r\n" +
         rows + "\r\n--B--\r\n";
}

// The raw request of an import post, with `extraHead` lines (each ending in CR LF).
std::string importRequest(const std::string& path, const std::string& session,
                          const std::string& step, const std::string& rows,
                          const std::string& extraHead = "") {
  // Built before the head because Content-Length needs its size, which is counted in bytes: a
  // Chinese character in UTF-8 adds 3, not 1.
  const std::string body = multipartBody(step, rows);
  return "POST " + path + " HTTP/1.1\r\nHost: desk.example.org:8080\r\n" + extraHead +
         (session.empty() ? "" : "Cookie: VEXASESSID=" + session + "\r\n") +
         "Content-Type: multipart/form-data; boundary=B\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

Answer postImport(PageSite& site, const std::string& path, const std::string& session,
                  const std::string& step, const std::string& rows) {
  return testing_support::parseAnswer(
      testing_support::exchange(site.port(), importRequest(path, session, step, rows)));
}

// The rows of `table`: "CID|Name|third|fourth|TimeBorrow" lines in AutoID order ("~" for NULL).
std::string rowsOf(PageSite& site, const std::string& table) {
  // Any name but UsrList gets the four borrower columns. The name is joined into the SQL text as
  // it is, so callers pass fixed table names.
  const bool books = table == "UsrList";
  const std::vector<const char*> columns =
      books ? std::vector<const char*>{"CID", "Name", "RID", "Mobile", "TimeBorrow"}
            : std::vector<const char*>{"CID", "Name", "Department", "Mobile"};
  std::string text;
  for (const store::Row& row : site.db()->getTable("SELECT * FROM " + table + " ORDER BY AutoID")) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      // A column absent from the row becomes "~" and an empty text stays empty, so "丁|||~" reads
      // as two empty texts followed by a NULL.
      auto found = row.find(columns[i]);
      text += found == row.end() ? std::string("~") : found->get<std::string>();
      text += i + 1 < columns.size() ? "|" : "\n";
    }
  }
  return text;
}

// A file with a row of every kind, against a list that holds a lent book (0000000001) and a
// book that the file repeats as it is (0000000002). Numbers as JSON numbers are what a
// workbook stored as numeric cells.
const std::string kMixedRows = "[" + kBookHeader + R"(,
  ["甲改", 1, "", "139"],
  ["乙", "0000000002", "110101199001011234", "13800000000"],
  ["丙", "0310244532", "x", 13912345678],
  ["丁", 310244533],
  ["", "0000000005"],
  ["戊", "12345"],
  ["己", "0310244532"],
  ["", "", null, ""],
  ["庚", ""],
  ["一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一", "0000000009"],
  ["辛", " 0000000010 "],
  ["壬", 12.5],
  ["癸", 12345678901]
])";

// GoogleTest makes a new fixture for each test, so each one starts from its own site and the same
// two books.
class Import : public ::testing::Test {
 protected:
  void SetUp() override {
    site_.addBook("0000000001", "甲");
    site_.addBook("0000000002", "乙");
    site_.db()->exec(
        "UPDATE UsrList SET TimeBorrow = '2026-12-01 09:00:00', BorrowReason = 'r' "
        "WHERE CID = '0000000001'");
    admin_ = site_.adminSession();
  }

  // For requests that should be answered with status 200 and JSON. Tests that expect a refusal of
  // the whole file call postImport and compare the body themselves.
  json post(const std::string& step, const std::string& rows,
            const std::string& path = "/adminusersimport.vexa") {
    Answer answer = postImport(site_, path, admin_, step, rows);
    EXPECT_EQ(answer.statusLine, kOk);
    EXPECT_EQ(answer.header("Content-Type"), kJson);
    return json::parse(answer.body);
  }

  PageSite site_;
  std::string admin_;
};

// The counts of a reply: added, changed, unchanged, refused.
std::vector<int> countsOf(const json& reply) {
  EXPECT_EQ(reply["result"], "success");
  return {reply["added"], reply["changed"], reply["unchanged"], reply["refused"]};
}

// The list as SetUp leaves it. Comparing against the whole text also catches added rows, reordered
// rows and a lost borrow time.
const std::string kListBefore =
    "0000000001|甲|110101199001011234|13800000000|2026-12-01 09:00:00\n"
    "0000000002|乙|110101199001011234|13800000000|~\n";

TEST_F(Import, PreviewSortsEveryRowAndWritesNothing) {
  const json reply = post("preview", kMixedRows);
  EXPECT_EQ(countsOf(reply), (std::vector<int>{3, 1, 1, 7}));
  // The number 310244533 is padded with a leading zero to ten digits, and the blanks around "
  // 0000000010 " are cut off.
  EXPECT_EQ(reply["adds"], json::parse(R"([
      {"line": 4, "cid": "0310244532", "name": "丙"},
      {"line": 5, "cid": "0310244533", "name": "丁"},
      {"line": 12, "cid": "0000000010", "name": "辛"}])"));
  EXPECT_EQ(reply["changes"], json::parse(R"([{"line": 2, "cid": "0000000001", "name": "甲改"}])"));
  EXPECT_EQ(reply["refusals"], json::parse(R"([
      {"line": 6, "cid": "0000000005", "name": "", "reason": "姓名不能为空"},
      {"line": 7, "cid": "12345", "name": "戊", "reason": "员工号必须是10位数字"},
      {"line": 8, "cid": "0310244532", "name": "己", "reason": "员工号与第4行重复"},
      {"line": 10, "cid": "", "name": "庚", "reason": "员工号不能为空"},
      {"line": 11, "cid": "0000000009",
       "name": "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一",
       "reason": "姓名不能超过50个字符"},
      {"line": 13, "cid": "12.5", "name": "壬", "reason": "员工号必须是10位数字"},
      {"line": 14, "cid": "12345678901", "name": "癸", "reason": "员工号必须是10位数字"}])"));
  EXPECT_EQ(rowsOf(site_, "UsrList"), kListBefore);
}

TEST_F(Import, ApplyWritesTheAcceptedRowsAndALentBookStaysOut) {
  EXPECT_EQ(countsOf(post("apply", kMixedRows)), (std::vector<int>{3, 1, 1, 7}));
  // An empty cell under a present column overwrites: 甲改 loses its old third field and takes the
  // phone 139, while its borrow time stays. 丁 has only two cells, and the ones it lacks are stored
  // as empty texts. New rows follow in file order.
  EXPECT_EQ(rowsOf(site_, "UsrList"),
            "0000000001|甲改||139|2026-12-01 09:00:00\n"
            "0000000002|乙|110101199001011234|13800000000|~\n"
            "0310244532|丙|x|13912345678|~\n"
            "0310244533|丁|||~\n"
            "0000000010|辛|||~\n");
  EXPECT_EQ(site_.db()
                ->stepQuery("SELECT BorrowReason FROM UsrList WHERE CID = '0000000001'")
                ->at("BorrowReason"),
            "r");
  // The same file again changes nothing more.
  EXPECT_EQ(countsOf(post("apply", kMixedRows)), (std::vector<int>{0, 0, 5, 7}));
  // Each import is one row of the administration log, with its counts; a preview is none.
  std::string logged;
  for (const store::Row& row : site_.db()->getTable(
           "SELECT Actor || '|' || Action || '|' || TableName || '|' || NewValues AS Line "
           "FROM AdminLog ORDER BY AutoID")) {
    logged += row.at("Line").get<std::string>() + "\n";
  }
  EXPECT_EQ(logged,
            "admin|导入|UsrList|新增=3; 修改=1; 未变=1; 不能导入=7\n"
            "admin|导入|UsrList|新增=0; 修改=0; 未变=5; 不能导入=7\n");
}

TEST_F(Import, AFailedWriteLeavesTheWholeListAsItWas) {
  // The last row's insert fails after the others were written in the same transaction.
  site_.db()->exec(
      "CREATE TRIGGER RefuseBad BEFORE INSERT ON UsrList WHEN NEW.Name = '坏' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // A change and an insert come before the failing row, so a rollback has both kinds of write to
  // undo.
  const std::string rows = "[" + kBookHeader + R"(,
    ["甲改", "0000000001"], ["新", "0000000003"], ["坏", "0000000004"]])";
  Answer answer = postImport(site_, "/adminusersimport.vexa", admin_, "apply", rows);
  // The wording of the failure is left open; the reply just must not claim success.
  EXPECT_EQ(answer.body.find("success"), std::string::npos);
  EXPECT_EQ(rowsOf(site_, "UsrList"), kListBefore);
}

TEST_F(Import, BorrowersTakeTheirOwnColumnsAndAMissingColumnKeepsItsValues) {
  site_.db()->exec(store::sql::kAddBorrower, {std::string("0000000007"), std::string("张三"),
                                              std::string("质检部"), std::string("131")});
  // The columns stand in another order than in the books' file, so they must be found by their
  // names in the first row. The phone column is left out on purpose.
  const std::string rows = R"([["员工号", "部门", "姓名"],
      ["0000000007", "工程部", "张三"],
      [8, "财务部", "李四"],
      ["0000000009", "", ""]])";
  const json reply = post("apply", rows, "/adminborrowersimport.vexa");
  EXPECT_EQ(reply["added"], 1);
  EXPECT_EQ(reply["changed"], 1);
  EXPECT_EQ(reply["refusals"][0]["reason"], "姓名不能为空");
  // 张三 keeps the phone 131 because the file has no such column, and the new 李四 gets an empty text
  // there, not NULL. The number 8 became 0000000008.
  EXPECT_EQ(rowsOf(site_, "Borrowers"),
            "0000000007|张三|工程部|131\n"
            "0000000008|李四|财务部|\n");
  EXPECT_EQ(rowsOf(site_, "UsrList"), kListBefore);
}

TEST_F(Import, WholeFilesThatCannotBeImportedAreRefusedAndChangeNothing) {
  std::string tooMany = "[" + kBookHeader;
  // The loop runs to and including the limit, which makes one data row too many. All rows repeat
  // one number, yet the answer is the row limit and not a list of duplicates.
  for (std::size_t i = 0; i <= pages::kMaxImportRows; ++i) tooMany += R"(,["名","0000000003"])";
  tooMany += "]";
  std::string tooWide = "[[";
  // One cell more than the limit, all empty. This first row lacks the required names too, so the
  // case also fixes that the width is reported before the missing columns.
  for (std::size_t i = 0; i <= pages::kMaxImportColumns; ++i) tooWide += i ? ",\"\"" : "\"\"";
  tooWide += "]]";
  struct Case {
    std::string step;
    std::string rows;
    std::string alert;
  };
  // Missing column names are listed together, joined by "、". A row of empty cells counts as no row
  // at all. The unreadable ones cover a nested object as a cell, JSON cut off before its last
  // bracket, a top level that is no array, an empty array, and a step other than preview or apply.
  const Case cases[] = {
      {"preview", R"([["姓名","电话"],["甲","1"]])", "文件的第一行须是列名，且有这几列：员工号"},
      {"apply", R"([["编号","名字"],["0000000003","甲"]])",
       "文件的第一行须是列名，且有这几列：员工号、姓名"},
      {"apply", "[" + kBookHeader + R"(,["","",""]])", "文件中没有要导入的行"},
      {"apply", "[" + kBookHeader + "]", "文件中没有要导入的行"},
      {"apply", tooMany, "文件超过20000行，请分成几个文件导入"},
      {"apply", tooWide, "文件超过256列"},
      {"apply", "[" + kBookHeader + R"(,["甲", {"n": 1}]])", "无法读取导入的数据"},
      {"apply", "[" + kBookHeader + R"(,["甲", "0000000003"])", "无法读取导入的数据"},
      {"apply", R"({"rows": []})", "无法读取导入的数据"},
      {"apply", "[]", "无法读取导入的数据"},
      {"apply", "\"0000000003\"", "无法读取导入的数据"},
      {"write", "[" + kBookHeader + R"(,["甲", "0000000003"]])", "无法读取导入的数据"},
  };
  for (const Case& c : cases) {
    // Cut to 80 bytes, since the row-limit case would otherwise print its thousands of rows with a
    // failure.
    SCOPED_TRACE(c.rows.substr(0, 80));
    Answer answer = postImport(site_, "/adminusersimport.vexa", admin_, c.step, c.rows);
    EXPECT_EQ(answer.body, errorReply(c.alert));
  }
  // A form without the rows.
  Answer plain = site_.post("/adminusersimport.vexa", "step=apply", admin_);
  EXPECT_EQ(plain.body, errorReply("无法读取导入的数据"));
  EXPECT_EQ(rowsOf(site_, "UsrList"), kListBefore);
}

TEST_F(Import, TheLargestFileIsTaken) {
  std::string rows = "[" + kBookHeader;
  // Exactly the limit, the counterpart of the refused file with one row more.
  for (std::size_t i = 0; i < pages::kMaxImportRows; ++i) {
    // Starting at 1000000000 gives each row its own number that already has ten digits, so neither
    // padding nor the duplicate check comes into play.
    rows += ",[\"名" + std::to_string(i) + "\"," + std::to_string(1000000000 + i) + "]";
  }
  rows += "]";
  // The sanitizer build takes its time over 20,000 rows.
  testing_support::Client client(site_.port());
  // Sent through a client of its own so that the read below can be given 120 seconds.
  client.send(importRequest("/adminusersimport.vexa", admin_, "preview", rows));
  const json reply =
      json::parse(testing_support::parseAnswer(client.readAll(std::chrono::seconds(120))).body);
  EXPECT_EQ(reply["added"], pages::kMaxImportRows);
  EXPECT_EQ(reply["refused"], 0);
  // The counts cover the whole file while the listing stops at its own limit, keeping the first
  // rows in file order: the last one listed has index limit - 1.
  EXPECT_EQ(reply["adds"].size(), pages::kMaxListedImportRows);
  EXPECT_EQ(reply["adds"].back()["cid"],
            std::to_string(1000000000 + pages::kMaxListedImportRows - 1));
}

TEST_F(Import, OnlyTheAdministratorsSameSitePostsImport) {
  const std::string rows = "[" + kBookHeader + R"(,["新", "0000000003"]])";
  // A valid session without administrator rights, which must be answered just like no session at
  // all.
  const std::string operatorSession = site_.session("0000000001", "操作员");
  for (const char* path : {"/adminusersimport.vexa", "/adminborrowersimport.vexa"}) {
    SCOPED_TRACE(path);
    // Even the administrator gets 405 for a GET, so following a link cannot start an import.
    EXPECT_EQ(site_.get(path, admin_).statusLine, "HTTP/1.1 405 Method Not Allowed");
    EXPECT_EQ(postImport(site_, path, "", "apply", rows).body, kTimeout);
    EXPECT_EQ(postImport(site_, path, operatorSession, "apply", rows).body, kTimeout);
    // The session is the administrator's, so the foreign Origin alone brings the 403.
    Answer crossSite = testing_support::parseAnswer(testing_support::exchange(
        site_.port(),
        importRequest(path, admin_, "apply", rows, "Origin: http://evil.example\r\n")));
    EXPECT_EQ(crossSite.statusLine, "HTTP/1.1 403 Forbidden");
  }
  EXPECT_EQ(rowsOf(site_, "UsrList"), kListBefore);
  EXPECT_EQ(rowsOf(site_, "Borrowers"), "");
  // The same rows go through once the Origin matches the Host header, port included. This shows
  // that the refusals above came from the guards and not from the file.
  Answer sameSite = testing_support::parseAnswer(testing_support::exchange(
      site_.port(), importRequest("/adminusersimport.vexa", admin_, "apply", rows,
                                  "Origin: http://desk.example.org:8080\r\n")));
  EXPECT_EQ(json::parse(sameSite.body)["added"], 1);
}

}  // namespace
