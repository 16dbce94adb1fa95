// The administration log over HTTP: the row each add, edit, delete, undo and password set writes
// (never a password or a digest), in the transaction of the change; the page adminlog.vexa with
// its guard, pager, filter and CSV; and the history of a renumbered book, which the log links to
// its former numbers. The pages' clock is fixed at 2024-03-31 12:00 local time.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ListCells.h"
#include "PageSite.h"
#include "store/Statements.h"

namespace {

using testing_support::Answer;
using testing_support::cellTexts;
using testing_support::contains;
using testing_support::formBody;
using testing_support::kFound;
using testing_support::kOk;
using testing_support::kSuccess;
using testing_support::occurrences;
using testing_support::PageSite;
using testing_support::PageSiteOptions;
using testing_support::passwordDigest;
namespace sql = store::sql;

// Must agree with the clock that fixedClock() sets: logLines() compares each row's TimeOP with
// this text, so changing only one of the two marks every line and fails the comparisons.
constexpr const char* kNow = "2024-03-31 12:00:00";
// The UTF-8 byte order mark. The CSV is expected to begin with these three bytes, ahead of the
// first heading.
constexpr const char* kBom = "\xEF\xBB\xBF";

// Every PageSite in these tests is built from these options, because the logged times, the date
// filter cases and the CSV's file name all depend on the day. The other options keep their
// defaults.
PageSiteOptions fixedClock() {
  PageSiteOptions options;
  options.now = testing_support::lateMarch();
  return options;
}

// The rows of AdminLog, oldest first, one "actor|action|table|key|old key|old|new" line each;
// NULL shows as "~". Every one has the fixed time, else the line says so.
std::vector<std::string> logLines(PageSite& site) {
  std::vector<std::string> lines;
  for (const store::Row& row : site.db()->getTable("SELECT * FROM AdminLog ORDER BY AutoID")) {
    std::string line;
    for (const char* column :
         {"Actor", "Action", "TableName", "RowKey", "OldRowKey", "OldValues", "NewValues"}) {
      if (!line.empty()) line += '|';
      // A column absent from the row object becomes "~" while an empty string stays empty, so the
      // expected lines tell NULL from blank: "~||" in an add is a NULL old key followed by empty
      // old values.
      const auto found = row.find(column);
      line += found == row.end()   ? "~"
              : found->is_string() ? found->get<std::string>()
                                   : found->dump();
    }
    // A row without TimeOP reads as an empty string here and is marked too, so each comparison of
    // lines also checks the time without spelling it out.
    if (row.value("TimeOP", std::string()) != kNow) line += " (time " + row.dump() + ")";
    lines.push_back(line);
  }
  return lines;
}

// Every text the log holds, to look for what it must never hold.
std::string wholeLog(PageSite& site) {
  std::string text;
  // Dumps whole rows, so a secret would also be found in a column that logLines() does not print,
  // such as RowID or one added later.
  for (const store::Row& row : site.db()->getTable("SELECT * FROM AdminLog")) text += row.dump();
  return text;
}

// The expected texts below spell this number out again; change them together.
constexpr const char* kRid = "110101199001011234";

// ---- One row per change ----

TEST(AdminLog, EachAddEditAndDeleteWritesItsRowWithOldAndNewValues) {
  PageSite site(fixedClock());
  const std::string admin = site.adminSession();
  // One form post. A field left out of the list is not sent at all, which is different from one
  // sent with an empty value.
  struct Step {
    const char* path;
    std::vector<std::pair<std::string, std::string>> fields;
  };
  // The add sends the number with a blank on each side, but the log is expected to hold it
  // trimmed, both in the key and in the values.
  const std::string book =
      "员工号=0000000001; 身份证号=110101199001011234; 姓名=张三; 电话=13800000000";
  // Serves as the new values of the edit and again as the old values of the delete: each row must
  // start from the state the row before it left behind.
  const std::string renumbered =
      "员工号=0000000009; 身份证号=110101199001011234; 姓名=张三丰; 电话=13900000000";
  const std::string borrower = "员工号=0000000031; 姓名=赵六; 部门=库房; 电话=1";
  // The steps share one database, so their order matters. The edit moves row 1 to 0000000009,
  // which is what makes the second add a duplicate; row 77 does not exist. Each table starts
  // empty, so id 1 is the first book and later the first borrower. Nine steps are expected to
  // leave six log rows.
  const Step steps[] = {
      {"/adminusersaction.vexa",
       {{"action", "add"},
        {"cid", " 0000000001 "},
        {"rid", kRid},
        {"name", "张三"},
        {"mobile", "13800000000"}}},
      {"/adminusersaction.vexa",
       {{"action", "edit"},
        {"id", "1"},
        {"cid", "0000000009"},
        {"rid", kRid},
        {"name", "张三丰"},
        {"mobile", "13900000000"}}},
      // Refused, or addressing no row: nothing changes, nothing is logged.
      {"/adminusersaction.vexa",
       {{"action", "add"}, {"cid", "0000000009"}, {"rid", ""}, {"name", "重复"}, {"mobile", ""}}},
      {"/adminusersaction.vexa",
       {{"action", "edit"}, {"id", "77"}, {"cid", "0000000077"}, {"name", "无此行"}}},
      {"/adminusersaction.vexa", {{"action", "del"}, {"id", "77"}}},
      {"/adminusersaction.vexa", {{"action", "del"}, {"id", "1"}}},
      {"/adminborrowersaction.vexa",
       {{"action", "add"},
        {"cid", "0000000031"},
        {"name", "赵六"},
        {"department", "库房"},
        {"mobile", "1"}}},
      {"/adminborrowersaction.vexa",
       {{"action", "edit"},
        {"id", "1"},
        {"cid", "0000000031"},
        {"name", "赵六"},
        {"department", "档案室"},
        {"mobile", "1"}}},
      {"/adminborrowersaction.vexa", {{"action", "del"}, {"id", "1"}}},
  };
  for (const Step& step : steps) {
    std::string body;
    for (const auto& [name, value] : step.fields) {
      // Names and values are both encoded, which carries the blanks around the first number and
      // the Chinese text through the form body unchanged.
      body += (body.empty() ? "" : "&") + HttpServer::percentEncode(name) + "=" +
              HttpServer::percentEncode(value);
    }
    // The answers are not looked at. A refused step that logged something would show as an extra
    // line in the comparison, and an accepted one that logged nothing as a missing line.
    site.post(step.path, body, admin);
  }
  // The key of an edit is the number after the change, and the old key is filled only when the
  // number changed: the book's edit has 0000000009 with old key 0000000001, while the borrower's
  // edit changes the department alone and has "~".
  const std::vector<std::string> expected = {
      "admin|添加|UsrList|0000000001|~||" + book,
      "admin|修改|UsrList|0000000009|0000000001|" + book + "|" + renumbered,
      "admin|删除|UsrList|0000000009|~|" + renumbered + "|",
      "admin|添加|Borrowers|0000000031|~||" + borrower,
      "admin|修改|Borrowers|0000000031|~|" + borrower +
          "|员工号=0000000031; 姓名=赵六; 部门=档案室; 电话=1",
      "admin|删除|Borrowers|0000000031|~|员工号=0000000031; 姓名=赵六; 部门=档案室; 电话=1|",
  };
  EXPECT_EQ(logLines(site), expected);
  // The row names the changed row of its table.
  EXPECT_EQ(site.db()->getTable("SELECT RowID FROM AdminLog WHERE TableName = 'UsrList'").size(),
            3u);
  // RowID is the row's automatic number and not its key, so it stays 1 across the book's
  // renumbering; the borrower was likewise the first row of its own table.
  for (const store::Row& row : site.db()->getTable("SELECT RowID FROM AdminLog")) {
    EXPECT_EQ(row.at("RowID"), 1);
  }
}

// An operator's password is logged as a fact only: which kind of change it was, and whether one
// is set, never the text typed, the one made, or a digest.
TEST(AdminLog, OperatorPasswordsAreLoggedAsTheFactOnly) {
  PageSite site(fixedClock());
  const std::string admin = site.adminSession();
  // Parses every answer, so one that is not JSON throws and fails the test even where the result
  // is dropped. The passwords made by the server are taken from these answers, to be searched for
  // in the log later.
  const auto post = [&](std::initializer_list<std::pair<std::string, std::string>> fields) {
    return nlohmann::json::parse(
        site.post("/adminoperatorsaction.vexa", formBody(fields), admin).body);
  };
  const nlohmann::json added =
      post({{"action", "add"}, {"cid", "0000000001"}, {"name", "王五"}, {"password", ""}});
  // The three edits differ in the password field: sent empty it asks for a new made password, sent
  // with text it sets that text, and left out it leaves the password alone. Each case has its own
  // action in the log or, for the last, the plain edit.
  const nlohmann::json reset = post(
      {{"action", "edit"}, {"id", "1"}, {"cid", "0000000001"}, {"name", "王五"}, {"password", ""}});
  post({{"action", "edit"},
        {"id", "1"},
        {"cid", "0000000001"},
        {"name", "王五"},
        {"password", "Typed-Once-77"}});
  // Without the field the password stays: a plain edit.
  post({{"action", "edit"}, {"id", "1"}, {"cid", "0000000001"}, {"name", "王小五"}});
  post({{"action", "del"}, {"id", "1"}});

  // The role is logged as stored: an add without one stores operator.
  const std::string once = "员工号=0000000001; 姓名=王五; 密码=一次性密码; 角色=operator";
  const std::string renamed = "员工号=0000000001; 姓名=王小五; 密码=一次性密码; 角色=operator";
  // Reset and set have the same text as old and new values, since the password is a one-time one
  // before and after; only the action tells that it changed. A password the administrator types
  // still counts as one-time.
  const std::vector<std::string> expected = {
      "admin|添加|Operators|0000000001|~||" + once,
      "admin|重置密码|Operators|0000000001|~|" + once + "|" + once,
      "admin|设置密码|Operators|0000000001|~|" + once + "|" + once,
      "admin|修改|Operators|0000000001|~|" + once + "|" + renamed,
      "admin|删除|Operators|0000000001|~|" + renamed + "|",
  };
  EXPECT_EQ(logLines(site), expected);
  const std::string log = wholeLog(site);
  // Covers both passwords the server made, the typed one, and digests computed from the operator's
  // number and a password.
  for (const std::string& secret :
       {added.at("password").get<std::string>(), reset.at("password").get<std::string>(),
        std::string("Typed-Once-77"), passwordDigest("0000000001", "Typed-Once-77"),
        passwordDigest("0000000001", reset.at("password").get<std::string>())}) {
    SCOPED_TRACE(secret);
    EXPECT_FALSE(contains(log, secret));
  }
  // This prefix stands before the digest of a one-time password as stored, as the next test shows
  // when it adds its operator; finding it would mean the stored value was copied into the log.
  EXPECT_FALSE(contains(log, "ONCE:"));
}

// Covers the two forms where people choose their own password. The actor differs: the operator's
// own number on the first form, admin on the second.
TEST(AdminLog, PasswordsChosenOnTheirFormsAreLoggedWithoutThem) {
  PageSite site(fixedClock());
  // Starts the operator with a one-time password, which the log must show as the old value before
  // the change to 已设置.
  site.db()->exec(sql::kAddOperator, {std::string("0000000001"), std::string("王五"),
                                      "ONCE:" + passwordDigest("0000000001", "Once-Given-1")});
  // This session holds nothing but the operator's number. The form posts only the two passwords,
  // so the operator to change has to come from the session.
  std::string choosing = HttpServer::newSessionId();
  site.sessions().setSession(choosing, "choosepassword", std::string("0000000001"));
  EXPECT_EQ(
      site.post("/choosepassword.vexa",
                formBody({{"newpassword", "Mine-Chosen-2"}, {"newpassword2", "Mine-Chosen-2"}}),
                choosing)
          .statusLine,
      kOk);
  std::string pending = site.session("Admin");
  // Replaces the role after the session is made, giving an administrator who must still choose a
  // password; with this role the log page redirects to adminpassword.vexa.
  site.sessions().setSession(pending, "role", std::string("administrator-password"));
  EXPECT_EQ(
      site.post("/adminpassword.vexa",
                formBody({{"newpassword", "Admin-Chosen-3"}, {"newpassword2", "Admin-Chosen-3"}}),
                pending)
          .statusLine,
      kOk);
  // A refused one changes nothing and logs nothing.
  site.post("/adminpassword.vexa", formBody({{"newpassword", "short"}, {"newpassword2", "short"}}),
            pending);

  // The operator's row records the step from one-time to set, while the administrator's row, keyed
  // admin in Settings, has both values empty. The refused post must not add a third line.
  const std::vector<std::string> expected = {
      "0000000001|设置密码|Operators|0000000001|~|密码=一次性密码|密码=已设置",
      "admin|设置密码|Settings|admin|~||",
  };
  EXPECT_EQ(logLines(site), expected);
  const std::string log = wholeLog(site);
  for (const char* secret : {"Once-Given-1", "Mine-Chosen-2", "Admin-Chosen-3", "pbkdf2"}) {
    EXPECT_FALSE(contains(log, secret)) << secret;
  }
  EXPECT_FALSE(contains(log, passwordDigest("0000000001", "Mine-Chosen-2")));
}

TEST(AdminLog, AnUndoIsLoggedWithTheEventAndTheReason) {
  PageSite site(fixedClock());
  site.addBook("0000000011", "张三");
  {
    // The lend is written directly in two parts: the book's state and the event. Both carry
    // 2024-03-30 09:00:00, the same text the undo form sends as its state. The handle lives only
    // in this block and is gone before the request.
    auto db = site.db();
    db->exec(sql::kLendOut,
             {std::string("2024-03-30 09:00:00"), std::string("培训"), std::string("0000000011")});
    db->exec(sql::kLogLending,
             {std::string("0000000011"), std::string("张三"), std::string("0000000001"),
              std::string("王五"), std::string("0000000021"), std::string("钱九"),
              std::string(sql::kOperationLend), std::string("2024-03-30 09:00:00"),
              std::string("培训"), std::string("SIG")});
  }
  EXPECT_EQ(
      site.post("/undoevent.vexa",
                formBody({{"id", "1"}, {"state", "2024-03-30 09:00:00"}, {"reason", "扫错了"}}),
                site.adminSession())
          .body,
      kSuccess);
  // The key is the event's number, 1, and not the book's. The old values describe the event taken
  // back, and the new values hold only the reason.
  const std::vector<std::string> expected = {
      "admin|撤销|OperationLog|1|~|记录簿编号=0000000011; 记录簿=张三; 事件=借出; "
      "操作时间=2024-03-30 09:00:00; 借出人员工号=0000000021; 借出人=钱九|撤销原因=扫错了"};
  EXPECT_EQ(logLines(site), expected);
}

// The row is written in the transaction of the change: when it cannot be written, the change is
// not made either.
TEST(AdminLog, AChangeWhoseRowCannotBeWrittenIsNotMade) {
  PageSite site(fixedClock());
  site.addBook("0000000001", "张三");
  // Makes the writing of any log row fail while UsrList stays usable, so a change that survives
  // below was not tied to its log row.
  site.db()->exec("DROP TABLE AdminLog");
  const std::string admin = site.adminSession();
  const Answer add =
      site.post("/adminusersaction.vexa",
                formBody({{"action", "add"}, {"cid", "0000000002"}, {"name", "李四"}}), admin);
  const Answer edit = site.post(
      "/adminusersaction.vexa",
      formBody({{"action", "edit"}, {"id", "1"}, {"cid", "0000000001"}, {"name", "张三丰"}}),
      admin);
  const Answer del =
      site.post("/adminusersaction.vexa", formBody({{"action", "del"}, {"id", "1"}}), admin);
  for (const Answer* answer : {&add, &edit, &del}) EXPECT_NE(answer->body, kSuccess);
  const std::vector<store::Row> books = site.db()->getTable("SELECT CID, Name FROM UsrList");
  // Two rows would mean the add was kept, none that the delete was. If all three changes had been
  // kept there would again be one row, but 李四's, which the name check catches; the name also shows
  // whether the edit was kept.
  ASSERT_EQ(books.size(), 1u);
  EXPECT_EQ(books[0].at("Name"), "张三");
}

// Imitates an existing database that lacks the table by dropping it from a full schema. Only
// createIndexes() runs after the drop, so it must bring back both AdminLog and AdminLogRow.
TEST(AdminLog, ADatabaseWithoutTheTableGetsItAtStart) {
  // Declared outside the block so that the database handle is released before the directory object
  // is destroyed.
  testing_support::TempDir home;
  {
    auto db = store::Database::openDatabase(home.path() / "vazur.db");
    store::initSchema(*db);
    db->exec("DROP TABLE AdminLog");
    store::createIndexes(*db);
    EXPECT_TRUE(db->stepQuery(sql::kSchemaObject, {std::string("AdminLog")}).has_value());
    EXPECT_TRUE(db->stepQuery(sql::kSchemaObject, {std::string("AdminLogRow")}).has_value());
  }
}

// ---- The page ----

TEST(AdminLogPage, OnlyTheAdministratorReadsIt) {
  PageSite site(fixedClock());
  site.db()->exec(sql::kAddOperator,
                  {std::string("0000000001"), std::string("王五"), std::string()});
  std::string pending = site.session("Admin");
  site.sessions().setSession(pending, "role", std::string("administrator-password"));
  struct Case {
    std::string session;
    const char* target;
  };
  // No session and a logged-in operator both go to the login page. The administrator who has yet
  // to choose a password is sent to the form for it, even though the session is an
  // administrator's.
  const Case cases[] = {
      {"", "http://test/login.vexa"},
      {site.session("0000000001", "王五"), "http://test/login.vexa"},
      {pending, "http://test/adminpassword.vexa"},
  };
  for (const Case& c : cases) {
    // The exports are tried as well as the page, since the guard has to act before the format is
    // chosen.
    for (const char* path :
         {"/adminlog.vexa", "/adminlog.vexa?format=csv", "/adminlog.vexa?format=xlsx"}) {
      SCOPED_TRACE(path);
      const Answer answer = site.get(path, c.session);
      EXPECT_EQ(answer.statusLine, kFound);
      EXPECT_EQ(answer.header("Location"), c.target);
      EXPECT_FALSE(contains(answer.body, "管理日志"));
    }
  }
  // The counterpart to the redirects: with a full administrator session the same address must
  // open.
  const Answer page = site.get("/adminlog.vexa", site.adminSession());
  EXPECT_EQ(page.statusLine, kOk);
  EXPECT_EQ(page.header("Cache-Control"), "no-store");
  EXPECT_TRUE(
      contains(page.body, R"(<li class="active"><a href="adminlog.vexa">管理日志</a></li>)"));
  // Read only: no editor, no form that posts.
  EXPECT_FALSE(contains(page.body, "editable.js"));
  EXPECT_FALSE(contains(page.body, "method=\"post\" action=\"adminlog"));
}

// An office of 200 books added at the desk of the administrator, one renumbered and one deleted:
// the page lists them newest first, 30 to a page, finds a keyword and a kind of change, and the
// CSV holds every row the filter finds.
TEST(AdminLogPage, PagesSearchesAndExportsTheLogOfAnOffice) {
  PageSite site(fixedClock());
  const std::string admin = site.adminSession();
  // Book i gets row i and its add gets log record i. So ids 7 and 8 below are books 7 and 8, and
  // the edit and the delete become records 201 and 202.
  for (int i = 1; i <= 200; ++i) {
    // Ten digits and the terminating zero; "%010d" turns 7 into 0000000007.
    char cid[11];
    std::snprintf(cid, sizeof cid, "%010d", i);
    ASSERT_EQ(site.post("/adminusersaction.vexa",
                        formBody({{"action", "add"},
                                  {"cid", cid},
                                  {"name", "员工" + std::to_string(i)},
                                  {"mobile", "=1+2"}}),
                        admin)
                  .statusLine,
              kOk);
  }
  site.post("/adminusersaction.vexa",
            formBody({{"action", "edit"}, {"id", "7"}, {"cid", "0000000707"}, {"name", "员工7"}}),
            admin);
  site.post("/adminusersaction.vexa", formBody({{"action", "del"}, {"id", "8"}}), admin);

  const Answer first = site.get("/adminlog.vexa", admin);
  // There are 202 records: 200 adds, one edit and one delete. At 30 to a page that is six full
  // pages and a seventh with 22.
  EXPECT_EQ(cellTexts(first.body, "记录号").size(), 30u);
  EXPECT_TRUE(contains(first.body, "<span class=\"button\">第1页/共7页</span>"));
  // Newest first: the delete, then the renumbering, then the last add.
  const std::size_t deleted = first.body.find("<td data-title=\"记录号\">202</td>");
  const std::size_t renumbered = first.body.find("<td data-title=\"记录号\">201</td>");
  const std::size_t lastAdd = first.body.find("<td data-title=\"记录号\">200</td>");
  // Only this position needs the check. find() returns npos, the largest value, for a missing
  // text: if record 202 or 201 were missing, a comparison below would fail by itself, but a
  // missing record 200 would let the last one pass.
  ASSERT_NE(lastAdd, std::string::npos);
  EXPECT_LT(deleted, renumbered);
  EXPECT_LT(renumbered, lastAdd);
  EXPECT_TRUE(contains(first.body,
                       "<td data-title=\"操作\">修改</td><td data-title=\"对象\">记录簿</td>"
                       "<td data-title=\"编号\">0000000007 → 0000000707</td>"));
  EXPECT_TRUE(contains(first.body, R"(<a class="button" href="adminlog.vexa?page=2">下一页</a>)"));

  // Pages 1 to 6 hold records 202 down to 23, so the last page holds 22 down to 1.
  const Answer last = site.get("/adminlog.vexa?page=7", admin);
  EXPECT_EQ(cellTexts(last.body, "记录号").size(), 22u);
  EXPECT_TRUE(contains(last.body, "<td data-title=\"记录号\">1</td>"));

  struct Case {
    const char* query;
    std::size_t rows;
    const char* label;
  };
  // A keyword may match part of a number: 0707 finds 0000000707. Filters combine, so that case
  // also needs the action to be an edit. A start date after the fixed day finds nothing and the
  // pager reads page 0 of 0. With both dates on the fixed day all 202 records match, so the end
  // date includes its whole day, noon among it.
  const Case cases[] = {
      {"keywords=0000000150", 1, "第1页/共1页"},
      {"keywords=%E5%91%98%E5%B7%A57", 12, "第1页/共1页"},  // 员工7: 7, 70 to 79, the edit
      {"op=%E5%88%A0%E9%99%A4", 1, "第1页/共1页"},          // 删除
      {"op=%E4%BF%AE%E6%94%B9&keywords=0707", 1, "第1页/共1页"},
      {"from=2024-04-01", 0, "第0页/共0页"},
      {"from=2024-03-31&to=2024-03-31&page=2", 30, "第2页/共7页"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const Answer answer = site.get(std::string("/adminlog.vexa?") + c.query, admin);
    EXPECT_EQ(cellTexts(answer.body, "记录号").size(), c.rows);
    EXPECT_TRUE(contains(answer.body, c.label));
  }
  // The filter stays in the page links and the go-to form.
  const Answer searched = site.get("/adminlog.vexa?keywords=%E5%91%98%E5%B7%A5", admin);
  EXPECT_TRUE(contains(
      searched.body, R"(href="adminlog.vexa?keywords=%E5%91%98%E5%B7%A5&amp;page=2">下一页</a>)"));
  // The hidden field carries the keyword as plain text, because the browser encodes it on
  // submitting; the links must carry it already percent-encoded, with the ampersand escaped for
  // HTML.
  EXPECT_TRUE(contains(searched.body, R"(<input type="hidden" name="keywords" value="员工">)"));
  EXPECT_TRUE(contains(
      searched.body,
      R"(<a class="button" href="adminlog.vexa?keywords=%E5%91%98%E5%B7%A5&amp;format=csv">导出CSV</a>)"));
  EXPECT_TRUE(contains(
      searched.body,
      R"(<a class="button" href="adminlog.vexa?keywords=%E5%91%98%E5%B7%A5&amp;format=xlsx">导出Excel</a>)"));
  // Lending is an action of the event log and not of this one. An unknown action must give the
  // message and no rows, and not fall back to the unfiltered list.
  const Answer bad = site.get("/adminlog.vexa?op=%E5%80%9F%E5%87%BA", admin);  // 借出
  EXPECT_TRUE(contains(bad.body, "操作只能是添加、修改、删除、导入、撤销、设置密码或重置密码"));
  EXPECT_EQ(cellTexts(bad.body, "记录号").size(), 0u);

  const Answer csv = site.get("/adminlog.vexa?format=csv", admin);
  EXPECT_EQ(csv.header("Content-Type"), "text/csv; charset=UTF-8");
  EXPECT_EQ(csv.header("Content-Disposition"), "attachment; filename=\"adminlog-2024-03-31.csv\"");
  // Every field is quoted, and the NULL old key of the delete comes out as an empty field. In
  // "电话==1+2" the first equals sign follows the label and the second belongs to the stored value.
  // The text compared stops inside record 201, after its old number.
  EXPECT_TRUE(csv.body.starts_with(std::string(kBom) +
                                   "\"记录号\",\"时间\",\"操作人\",\"操作\",\"对象\",\"编号\","
                                   "\"原编号\",\"原值\",\"新值\"\r\n"
                                   "\"202\",\"2024-03-31 12:00:00\",\"admin\",\"删除\",\"记录簿\","
                                   "\"0000000008\",\"\",\"员工号=0000000008; 身份证号=; "
                                   "姓名=员工8; 电话==1+2\",\"\"\r\n"
                                   "\"201\",\"2024-03-31 12:00:00\",\"admin\",\"修改\",\"记录簿\","
                                   "\"0000000707\",\"0000000007\","));
  // One heading line and all 202 records: the export is not cut to a page of 30. The filtered
  // export below has 2 lines, the heading and one record.
  EXPECT_EQ(occurrences(csv.body, "\r\n"), 203u);
  const Answer filtered = site.get("/adminlog.vexa?format=csv&keywords=0000000150", admin);
  EXPECT_EQ(occurrences(filtered.body, "\r\n"), 2u);
  EXPECT_TRUE(filtered.body.ends_with(
      "\"0000000150\",\"\",\"\",\"员工号=0000000150; 身份证号=; 姓名=员工150; 电话==1+2\"\r\n"));
}

// ---- A renumbered book's history ----

// An office of 200 books. Book 0000000001 is lent and returned, renumbered to 0000000901, lent
// and returned, renumbered to 0000000902; meanwhile a new book takes its first number and is
// lent. The book's history under its number now holds its five events, under whichever number
// each was recorded, and not the new book's.
TEST(RenumberedBookHistory, ShowsTheEventsUnderItsFormerNumbers) {
  PageSite site(fixedClock());
  for (int i = 1; i <= 200; ++i) {
    char cid[11];
    std::snprintf(cid, sizeof cid, "%010d", i);
    site.addBook(cid, "员工" + std::to_string(i));
  }
  const std::string admin = site.adminSession();
  // Writes an event directly, with a time of its own instead of the fixed clock. Both kinds change
  // the book's state and add a log entry. The values are positional: kLendOut takes the time first
  // and the number last, kLogLending starts with the number, and kLogReturn takes no remark. The
  // names are the same throughout, so events are told apart by number and time.
  const auto event = [&](const std::string& cid, std::string_view operation,
                         const std::string& time) {
    auto db = site.db();
    if (operation == sql::kOperationLend) {
      db->exec(sql::kLendOut, {time, std::string("培训"), cid});
      db->exec(sql::kLogLending,
               {cid, std::string("张三"), std::string("0000000500"), std::string("王五"),
                std::string("0000000600"), std::string("钱九"), std::string(operation), time,
                std::string("培训"), std::string("SIG")});
    } else {
      db->exec(sql::kTakeBack, {cid});
      db->exec(sql::kLogReturn,
               {cid, std::string("张三"), std::string("0000000500"), std::string("王五"),
                std::string("0000000600"), std::string("钱九"), std::string(operation), time,
                std::string("SIG")});
    }
  };
  // Addresses the book by row 1 and not by number, so the same call works again after the number
  // has changed.
  const auto renumber = [&](const std::string& to) {
    return site
        .post("/adminusersaction.vexa",
              formBody({{"action", "edit"}, {"id", "1"}, {"cid", to}, {"name", "员工1"}}), admin)
        .body;
  };
  // Events of other books between, so that the book's are not simply the first ones.
  event("0000000002", sql::kOperationLend, "2024-03-01 08:00:00");
  event("0000000001", sql::kOperationLend, "2024-03-01 09:00:00");
  event("0000000001", sql::kOperationReturn, "2024-03-02 09:00:00");
  ASSERT_EQ(renumber("0000000901"), kSuccess);
  // Possible only now that the renumbering has freed 0000000001. From here on two books have
  // events under that number.
  ASSERT_EQ(
      site.post("/adminusersaction.vexa",
                formBody({{"action", "add"}, {"cid", "0000000001"}, {"name", "新员工"}}), admin)
          .statusLine,
      kOk);
  event("0000000001", sql::kOperationLend, "2024-03-03 09:00:00");  // the new book's
  event("0000000901", sql::kOperationLend, "2024-03-04 09:00:00");
  event("0000000901", sql::kOperationReturn, "2024-03-05 09:00:00");
  // Both renumberings are logged at the fixed 2024-03-31 12:00, later than every event here.
  // Comparing event times with the log's times therefore cannot tell which book an event under
  // 0000000001 belongs to.
  ASSERT_EQ(renumber("0000000902"), kSuccess);
  event("0000000902", sql::kOperationLend, "2024-03-06 09:00:00");

  const Answer history = site.get("/viewdetail.vexa?cid=0000000902", admin);
  EXPECT_EQ(history.statusLine, kOk);
  EXPECT_TRUE(
      contains(history.body, "<div class=\"former-numbers\">原编号：0000000001、0000000901</div>"));
  EXPECT_TRUE(contains(history.body, "<span class=\"button\">第1页/共1页</span>"));
  const std::vector<std::string> times = cellTexts(history.body, "操作时间");
  // Newest first. The lend of 2024-03-03, recorded under 0000000001 by the new book, must be
  // absent between the events of 03-04 and 03-02.
  const std::vector<std::string> expected = {"2024-03-06 09:00:00", "2024-03-05 09:00:00",
                                             "2024-03-04 09:00:00", "2024-03-02 09:00:00",
                                             "2024-03-01 09:00:00"};
  EXPECT_EQ(times, expected);
  // The events of 03-04 and 03-05 carry this mark and those of 03-01 and 03-02 the one below. The
  // lend of 03-06 was recorded under the present number and carries none.
  EXPECT_EQ(occurrences(history.body, "（原编号 0000000901）"), 2u);
  EXPECT_EQ(occurrences(history.body, "（原编号 0000000001）"), 2u);

  // The new book under the first number, never renumbered, shows every event under that number,
  // as a history always did, and no former numbers; so does a book never renumbered.
  const Answer reused = site.get("/viewdetail.vexa?cid=0000000001", admin);
  // The three are 03-01 and 03-02 from the renumbered book and 03-03 from the new one.
  EXPECT_EQ(cellTexts(reused.body, "操作时间").size(), 3u);
  EXPECT_FALSE(contains(reused.body, "原编号"));
  const Answer plain = site.get("/viewdetail.vexa?cid=0000000002", admin);
  EXPECT_EQ(cellTexts(plain.body, "操作时间").size(), 1u);
  EXPECT_FALSE(contains(plain.body, "原编号"));
}

// A row number used again after a delete is another book: it does not inherit the deleted
// book's former numbers.
TEST(RenumberedBookHistory, ABookOnAReusedRowHasNoFormerNumbers) {
  PageSite site(fixedClock());
  const std::string admin = site.adminSession();
  const auto post = [&](std::initializer_list<std::pair<std::string, std::string>> fields) {
    return site.post("/adminusersaction.vexa", formBody(fields), admin).body;
  };
  site.addBook("0000000001", "张三");
  // The book under test comes last, so that deleting it leaves its row number, 2, to be given out
  // again.
  site.addBook("0000000002", "李四");
  {
    auto db = site.db();
    // An event under the number the book is about to lose. It is what would wrongly turn up in the
    // new book's history if former numbers were followed by row number alone.
    db->exec(sql::kLogReturn,
             {std::string("0000000002"), std::string("李四"), std::string("0000000500"),
              std::string("王五"), std::string("0000000600"), std::string("钱九"),
              std::string(sql::kOperationReturn), std::string("2024-03-01 09:00:00"),
              std::string("SIG")});
  }
  ASSERT_EQ(post({{"action", "edit"}, {"id", "2"}, {"cid", "0000000003"}, {"name", "李四"}}),
            kSuccess);
  ASSERT_EQ(post({{"action", "del"}, {"id", "2"}}), kSuccess);
  // Confirms that the new book really got row 2; on another row the checks below would pass
  // without testing reuse.
  ASSERT_TRUE(contains(post({{"action", "add"}, {"cid", "0000000004"}, {"name", "赵六"}}),
                       "\"autoid\":\"2\""));
  const Answer history = site.get("/viewdetail.vexa?cid=0000000004", admin);
  EXPECT_EQ(cellTexts(history.body, "操作时间").size(), 0u);
  EXPECT_FALSE(contains(history.body, "原编号"));
}

}  // namespace
