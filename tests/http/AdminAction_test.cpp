// The two administration services, adminusersaction and adminoperatorsaction, over HTTP against a
// temporary home: every reply, and what each request leaves in UsrList and Operators.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PageSite.h"
#include "store/Statements.h"

namespace {

using testing_support::Answer;
using testing_support::errorReply;
using testing_support::formBody;
using testing_support::kJson;
using testing_support::kOk;
using testing_support::kSuccess;
using testing_support::kTimeout;
using testing_support::PageSite;
using testing_support::PageSiteOptions;
using testing_support::passwordDigest;

const std::string kEmptyCid = errorReply("员工号不能为空");

std::string added(const std::string& autoid) {
  return "{\r\n    \"autoid\":\"" + autoid + "\",\r\n    \"result\":\"success\"\r\n}";
}

std::string exists(const std::string& cid) { return errorReply("员工号:" + cid + "已存在"); }

// The rows of `table` (UsrList, Borrowers or Operators) in AutoID order, one "a|b|c" line each;
// NULL shows as "~".
std::string tableText(PageSite& site, const std::string& table) {
  const std::vector<const char*> columns =
      table == "UsrList" ? std::vector<const char*>{"AutoID", "CID",        "RID",         "Name",
                                                    "Mobile", "TimeBorrow", "BorrowReason"}
      : table == "Borrowers"
          ? std::vector<const char*>{"AutoID", "CID", "Name", "Department", "Mobile"}
          : std::vector<const char*>{"AutoID", "CID", "Name", "Password"};
  std::string text;
  for (const store::Row& row : site.db()->getTable("SELECT * FROM " + table + " ORDER BY AutoID")) {
    if (!text.empty()) text += '\n';
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) text += '|';
      auto found = row.find(columns[i]);
      if (found == row.end()) {
        text += '~';
      } else {
        text += found->is_string() ? found->get<std::string>() : found->dump();
      }
    }
  }
  return text;
}

// One request of a scenario: its fields, posted as a form body or, with `inQuery`, in the URL
// of a post with an empty form.
struct Step {
  std::string fields;  // URL-encoded
  bool inQuery;
  std::string reply;
  std::string rows;  // the table afterwards, as tableText gives it
};

void runSteps(PageSite& site, const std::string& path, const std::string& table,
              const std::vector<Step>& steps) {
  const std::string admin = site.adminSession();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.fields);
    Answer answer = step.inQuery ? site.post(path + "?" + step.fields, "", admin)
                                 : site.post(path, step.fields, admin);
    EXPECT_EQ(answer.statusLine, kOk);
    EXPECT_EQ(answer.header("Content-Type"), kJson);
    EXPECT_EQ(answer.body, step.reply);
    EXPECT_EQ(tableText(site, table), step.rows);
  }
}

TEST(AdminUsersAction, AnswersEachActionAndWritesOnlyWhatItSays) {
  PageSite site;
  const std::string one = "1|0000000001|R1|张三|M1|~|~";
  const std::string oneEdited = "1|0000000001|R1x|张三丰|M1x|~|~";
  const std::string two = "2|0000000002||李四||~|~";
  runSteps(
      site, "/adminusersaction.vexa", "UsrList",
      {
          {"action=add&id=&name=%E5%BC%A0%E4%B8%89&cid=0000000001&rid=R1&mobile=M1", false,
           added("1"), one},
          {"action=add&id=&name=x&cid=0000000001&rid=&mobile=", false, exists("0000000001"), one},
          // Absent fields are stored as empty text.
          {"action=add&cid=0000000002&name=%E6%9D%8E%E5%9B%9B", true, added("2"), one + "\n" + two},
          // An edit that keeps its own number.
          {"action=edit&id=1&name=%E5%BC%A0%E4%B8%89%E4%B8%B0&cid=0000000001&rid=R1x&mobile=M1x",
           false, kSuccess, oneEdited + "\n" + two},
          {"action=edit&id=1&name=x&cid=0000000002&rid=&mobile=", false, exists("0000000002"),
           oneEdited + "\n" + two},
          {"action=edit&id=99&name=x&cid=0000000003", false, kSuccess, oneEdited + "\n" + two},
          {"action=edit&id=abc&name=x&cid=0000000003", true, kSuccess, oneEdited + "\n" + two},
          {"action=add&id=&name=x&cid=&rid=&mobile=", false, kEmptyCid, oneEdited + "\n" + two},
          {"action=edit&id=1&name=x&rid=&mobile=", false, kEmptyCid, oneEdited + "\n" + two},
          {"action=Add&cid=0000000005", false, "", oneEdited + "\n" + two},
          {"cid=0000000005", true, "", oneEdited + "\n" + two},
          {"action=remove", false, kEmptyCid, oneEdited + "\n" + two},
          {"action=del&id=99", false, kSuccess, oneEdited + "\n" + two},
          {"action=del&id=2", false, kSuccess, oneEdited},
          {"action=del&id=abc&cid=0000000001", true, kSuccess, oneEdited},
          {"action=del&id=1", true, kSuccess, ""},
      });
}

TEST(AdminOperatorsAction, AnswersEachActionAndWritesOnlyWhatItSays) {
  PageSite site;
  // Typed passwords are one-time passwords; an edit without the field keeps the password.
  const std::string once1 = "ONCE:" + passwordDigest("0000000001", "pw1");
  const std::string one = "1|0000000001|张三|" + once1;
  const std::string two = "2|0000000002|李四|ONCE:" + passwordDigest("0000000002", "pw2");
  const std::string oneEdited = "1|0000000001|张三丰|" + once1;
  runSteps(site, "/adminoperatorsaction.vexa", "Operators",
           {
               {"action=add&id=&name=%E5%BC%A0%E4%B8%89&cid=0000000001&password=pw1", false,
                added("1"), one},
               {"action=add&id=&name=x&cid=0000000001&password=", false, exists("0000000001"), one},
               {"action=add&cid=0000000002&name=%E6%9D%8E%E5%9B%9B&password=pw2", true, added("2"),
                one + "\n" + two},
               {"action=edit&id=1&name=%E5%BC%A0%E4%B8%89%E4%B8%B0&cid=0000000001", false, kSuccess,
                oneEdited + "\n" + two},
               {"action=edit&id=1&name=x&cid=0000000002&password=", false, exists("0000000002"),
                oneEdited + "\n" + two},
               {"action=edit&id=99&name=x&cid=0000000003", false, kSuccess, oneEdited + "\n" + two},
               {"action=add&name=x&cid=&password=", false, kEmptyCid, oneEdited + "\n" + two},
               {"action=DEL&id=1&cid=0000000001", false, "", oneEdited + "\n" + two},
               {"action=del&id=99", false, kSuccess, oneEdited + "\n" + two},
               {"action=del&id=1", false, kSuccess, two},
           });
}

TEST(AdminBorrowersAction, AnswersEachActionWithTheChecksOfTheBookList) {
  PageSite site;
  const std::string one = "1|0000000031|赵六|仓库|M1";
  const std::string oneEdited = "1|0000000031|赵六|档案室|M2";
  const std::string two = "2|0000000032|孙七||";
  runSteps(site, "/adminborrowersaction.vexa", "Borrowers",
           {
               {"action=add&name=%E8%B5%B5%E5%85%AD&cid=0000000031&department=%E4%BB%93%E5%BA%93"
                "&mobile=M1",
                false, added("1"), one},
               {"action=add&name=x&cid=0000000031", false, exists("0000000031"), one},
               {"action=add&name=x&cid=31", false, errorReply("员工号必须是10位数字"), one},
               {"action=add&name=&cid=0000000032", false, errorReply("姓名不能为空"), one},
               {"action=add&name=%E5%AD%99%E4%B8%83&cid=%200000000032%20", false, added("2"),
                one + "\n" + two},
               {"action=edit&id=1&name=%E8%B5%B5%E5%85%AD&cid=0000000031"
                "&department=%E6%A1%A3%E6%A1%88%E5%AE%A4&mobile=M2",
                false, kSuccess, oneEdited + "\n" + two},
               {"action=edit&id=1&name=x&cid=0000000032", false, exists("0000000032"),
                oneEdited + "\n" + two},
               {"action=del&id=2", false, kSuccess, oneEdited},
           });
  // Only the administrator, only by POST.
  EXPECT_EQ(
      site.post("/adminborrowersaction.vexa", "action=del&id=1", site.session("0000000001", "王五"))
          .body,
      kTimeout);
  EXPECT_EQ(site.get("/adminborrowersaction.vexa?action=del&id=1", site.adminSession()).statusLine,
            "HTTP/1.1 405 Method Not Allowed");
  EXPECT_EQ(tableText(site, "Borrowers"), oneEdited);
}

TEST(AdminActions, AnswerTimeoutToAllButTheAdministratorAndWriteNothing) {
  PageSite site;
  const std::string nobody = site.session(std::nullopt);
  const std::string operatorSession = site.session("0000000001", "张三");
  const std::string fakeAdmin = site.session("admin");
  for (const char* path : {"/adminusersaction.vexa", "/adminoperatorsaction.vexa"}) {
    for (const std::string& session : {nobody, operatorSession, fakeAdmin}) {
      SCOPED_TRACE(std::string(path) + " " + site.sessionValue(session, "admin"));
      for (const char* form : {"action=add&cid=0000000009&name=x",
                               "action=add&cid=", "action=del&id=1", "action=bogus"}) {
        Answer answer = site.post(path, form, session);
        EXPECT_EQ(answer.statusLine, kOk);
        EXPECT_EQ(answer.header("Content-Type"), kJson);
        EXPECT_EQ(answer.body, kTimeout);
      }
    }
  }
  EXPECT_EQ(tableText(site, "UsrList"), "");
  EXPECT_EQ(tableText(site, "Operators"), "");
}

// A page of another site can navigate a signed-in administrator's browser to a URL: that is a GET
// with the session cookie and no Origin. No method but POST changes a row, whoever asks.
TEST(AdminActions, RefuseEveryMethodButPostAndChangeNothing) {
  PageSite site;
  site.addBook("0000000001", "张三");
  site.db()->exec(store::sql::kAddOperator,
                  {std::string("0000000001"), std::string("王五"), std::string()});
  const std::string books = tableText(site, "UsrList");
  const std::string operators = tableText(site, "Operators");
  const std::string admin = site.adminSession();
  const std::string nobody = site.session(std::nullopt);
  for (const char* path : {"/adminusersaction.vexa", "/adminoperatorsaction.vexa"}) {
    for (const char* fields : {"action=add&cid=0000000002&name=x&password=",
                               "action=edit&id=1&cid=0000000003&name=x", "action=del&id=1"}) {
      for (const char* method : {"GET", "HEAD", "PUT", "DELETE", "OPTIONS"}) {
        for (const std::string& session : {admin, nobody}) {
          SCOPED_TRACE(std::string(method) + " " + path + "?" + fields);
          Answer answer = testing_support::parseAnswer(
              site.raw(method, std::string(path) + "?" + fields, session));
          EXPECT_EQ(answer.statusLine, "HTTP/1.1 405 Method Not Allowed");
          EXPECT_EQ(answer.header("Allow"), "POST");
          // A HEAD answer has the head alone.
          EXPECT_EQ(answer.body, std::string(method) == "HEAD" ? "" : "405 Method Not Allowed");
        }
      }
    }
  }
  EXPECT_EQ(tableText(site, "UsrList"), books);
  EXPECT_EQ(tableText(site, "Operators"), operators);
  // The same request as a POST does its work: the refusal is by method alone.
  EXPECT_EQ(site.post("/adminusersaction.vexa?action=del&id=1", "", admin).body, kSuccess);
  EXPECT_EQ(tableText(site, "UsrList"), "");
}

TEST(AdminActions, OfTwentySimultaneousAddsOfOneNumberOnlyOneIsStored) {
  PageSite site;
  const std::string admin = site.adminSession();
  for (const char* path : {"/adminusersaction.vexa", "/adminoperatorsaction.vexa"}) {
    SCOPED_TRACE(path);
    std::vector<std::string> forms;
    for (int i = 0; i < 20; ++i) {
      forms.push_back(formBody({{"action", "add"},
                                {"id", ""},
                                {"name", "n" + std::to_string(i)},
                                {"cid", "0000000042"}}));
    }
    std::vector<std::string> bodies = site.postAtOnce(path, forms, admin);
    int successes = 0;
    for (const std::string& body : bodies) {
      if (body == added("1")) {
        ++successes;
      } else {
        EXPECT_EQ(body, exists("0000000042"));
      }
    }
    EXPECT_EQ(successes, 1);
  }
  for (const char* table : {"UsrList", "Operators"}) {
    auto count = site.db()->stepQuery(std::string("SELECT count(*) FROM ") + table);
    EXPECT_EQ((*count)["count(*)"], 1) << table;
  }
}

// A browser that sends GBK: the name's bytes are not UTF-8, so they are read as GBK (CP936).
TEST(AdminActions, StoreAGbkNameAsUtf8) {
  PageSite site;
  const std::string admin = site.adminSession();
  const std::string gbkName = "%D5%C5%C8%FD";  // 张三
  for (const char* path : {"/adminusersaction.vexa", "/adminoperatorsaction.vexa"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(site.post(path, "action=add&cid=0000000001&name=" + gbkName, admin).body, added("1"));
    EXPECT_EQ(
        site.post(std::string(path) + "?action=add&cid=0000000002&name=" + gbkName, "", admin).body,
        added("2"));
  }
  EXPECT_EQ(tableText(site, "UsrList"), "1|0000000001||张三||~|~\n2|0000000002||张三||~|~");
  EXPECT_EQ(tableText(site, "Operators"), "1|0000000001|张三|\n2|0000000002|张三|");
}

TEST(AdminActions, ABrokenDatabaseGivesTheFailingPageReply) {
  PageSiteOptions options;
  options.createTables = false;
  PageSite site(options);
  const std::string admin = site.adminSession();
  for (const char* path : {"/adminusersaction.vexa", "/adminoperatorsaction.vexa"}) {
    for (const char* form : {"action=add&cid=0000000001&name=x",
                             "action=edit&id=1&cid=0000000001&name=x", "action=del&id=1"}) {
      SCOPED_TRACE(std::string(path) + " " + form);
      Answer answer = site.post(path, form, admin);
      EXPECT_EQ(answer.statusLine, kOk);
      EXPECT_EQ(answer.body, "");
    }
  }
}

// ---- Operator passwords: never stored in the clear ----

std::string storedPassword(PageSite& site, const std::string& cid) {
  auto row = site.db()->stepQuery(store::sql::kFindOperator, {cid});
  return row ? row->value("Password", "~") : "<no operator>";
}

std::string signIn(PageSite& site, const std::string& cid, const std::string& password) {
  return site.post("/checkloginoperate.vexa", formBody({{"username", cid}, {"password", password}}))
      .body;
}

const std::string kWrongPassword = errorReply("用户名或密码错误！");
const std::string kChooseOnSignInPage = errorReply("请从登录页面登录，设置您自己的密码");

// What an add or edit gives an operator: a one-time password, typed or made by the server and
// handed back once; the operator's own password is chosen at the next sign-in.
TEST(AdminOperatorsAction, GivesAOneTimePasswordAndKeepsAnUnchangedOne) {
  PageSite site;
  const std::string admin = site.adminSession();
  auto save = [&](const std::string& id, const std::string& cid, const std::string& password) {
    return nlohmann::json::parse(site.post("/adminoperatorsaction.vexa",
                                           formBody({{"action", id.empty() ? "add" : "edit"},
                                                     {"id", id},
                                                     {"name", "张三"},
                                                     {"cid", cid},
                                                     {"password", password}}),
                                           admin)
                                     .body);
  };
  const std::string cid = "0000000001";

  // Added with an empty cell: a new one-time password, in the reply once, stored as a digest.
  nlohmann::json reply = save("", cid, "");
  EXPECT_EQ(reply["result"], "success");
  EXPECT_EQ(reply["autoid"], "1");
  const std::string given = reply["password"].get<std::string>();
  EXPECT_EQ(given.size(), 10u);
  EXPECT_EQ(storedPassword(site, cid), "ONCE:" + passwordDigest(cid, given));
  EXPECT_EQ(signIn(site, cid, given), kChooseOnSignInPage);
  EXPECT_NE(save("", "0000000009", "")["password"], given);  // each one new

  // Typed: that text is the one-time password; the reply carries no password.
  reply = save("1", cid, "typed new");
  EXPECT_EQ(reply, nlohmann::json::parse(kSuccess));
  EXPECT_EQ(storedPassword(site, cid), "ONCE:" + passwordDigest(cid, "typed new"));

  // Chosen at the sign-in, the operator's own password stays through a save that keeps the cell
  // (the field left out) or sends the stored digest back.
  site.db()->exec("UPDATE Operators SET Password = ? WHERE CID = ?",
                  {passwordDigest(cid, "mine-1"), cid});
  EXPECT_EQ(save("1", cid, passwordDigest(cid, "mine-1")), nlohmann::json::parse(kSuccess));
  EXPECT_EQ(
      site.post("/adminoperatorsaction.vexa",
                formBody({{"action", "edit"}, {"id", "1"}, {"name", "改名"}, {"cid", cid}}), admin)
          .body,
      kSuccess);
  EXPECT_EQ(signIn(site, cid, "mine-1"), kSuccess);

  // Reset with an emptied cell: a new one-time password replaces it.
  reply = save("1", cid, "");
  EXPECT_EQ(storedPassword(site, cid),
            "ONCE:" + passwordDigest(cid, reply["password"].get<std::string>()));
  EXPECT_EQ(signIn(site, cid, "mine-1"), kWrongPassword);

  // A password typed in the same save as a new number is digested with the new number.
  const std::string moved = "0000000002";
  save("1", moved, "again");
  EXPECT_EQ(storedPassword(site, moved), "ONCE:" + passwordDigest(moved, "again"));
}

// ---- What an add or edit may store ----

const std::string kNotAStaffNumber = errorReply("员工号必须是10位数字");

// One table of staff numbers for both services, in add and edit: the number stored is the one
// without the blanks around it; anything that is not then 10 ASCII digits is refused.
TEST(AdminActions, StoreOnlyTenDigitStaffNumbers) {
  struct Case {
    std::string cid;
    std::string reply;   // kSuccess stands for the action's success
    std::string stored;  // "" when nothing is stored
  };
  const Case cases[] = {
      {"0000000123", kSuccess, "0000000123"},
      {"  0000000124\t", kSuccess, "0000000124"},
      {"000000012", kNotAStaffNumber, ""},
      {"00000001255", kNotAStaffNumber, ""},
      {"000000012a", kNotAStaffNumber, ""},
      {"０００００００１２６", kNotAStaffNumber, ""},
      {"00000 0127", kNotAStaffNumber, ""},
      {"+000000128", kNotAStaffNumber, ""},
      {"Admin", kNotAStaffNumber, ""},
      {"   ", kNotAStaffNumber, ""},
      {"", kEmptyCid, ""},
  };
  for (const char* path : {"/adminusersaction.vexa", "/adminoperatorsaction.vexa"}) {
    const bool books = std::string(path) == "/adminusersaction.vexa";
    const std::string table = books ? "UsrList" : "Operators";
    for (const char* action : {"add", "edit"}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(path) + " " + action + " [" + c.cid + "]");
        PageSite site;
        const std::string admin = site.adminSession();
        const bool edit = std::string(action) == "edit";
        if (edit) {
          ASSERT_EQ(site.post(path, "action=add&cid=0000000001&name=x", admin).body, added("1"));
        }
        const std::string before = tableText(site, table);
        Answer answer = site.post(path,
                                  formBody({{"action", action},
                                            {"id", "1"},
                                            {"name", "x"},
                                            {"cid", c.cid},
                                            {"password", "pw"}}),
                                  admin);
        EXPECT_EQ(answer.body, c.reply == kSuccess && !edit ? added("1") : c.reply);
        if (c.stored.empty()) {
          EXPECT_EQ(tableText(site, table), before);
        } else {
          auto row = site.db()->stepQuery("SELECT CID FROM " + table + " WHERE AutoID = 1");
          ASSERT_TRUE(row.has_value());
          EXPECT_EQ((*row)["CID"], c.stored);
        }
      }
    }
  }
}

// A book's name must be there; names and the other fields have a length limit, counted in
// characters. Each refusal names its field and stores nothing.
TEST(AdminActions, RefuseAnEmptyBookNameAndFieldsTooLong) {
  auto repeat = [](const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  struct Case {
    const char* path;
    std::string name, rid, mobile, password;
    std::string reply;  // "" for a success
  };
  const std::string users = "/adminusersaction.vexa";
  const std::string operators = "/adminoperatorsaction.vexa";
  const Case cases[] = {
      {users.c_str(), "", "", "", "", errorReply("姓名不能为空")},
      {users.c_str(), " \t ", "", "", "", errorReply("姓名不能为空")},
      {users.c_str(), repeat("张", 50), repeat("1", 100), repeat("1", 100), "", ""},
      {users.c_str(), repeat("张", 51), "", "", "", errorReply("姓名不能超过50个字符")},
      {users.c_str(), "x", repeat("1", 101), "", "", errorReply("身份证号不能超过100个字符")},
      {users.c_str(), "x", "", repeat("电", 101), "", errorReply("电话不能超过100个字符")},
      // An operator's name may stay empty, as the blank row gives it.
      {operators.c_str(), "", "", "", "pw", ""},
      {operators.c_str(), repeat("王", 50), "", "", repeat("p", 100), ""},
      {operators.c_str(), repeat("王", 51), "", "", "", errorReply("姓名不能超过50个字符")},
      {operators.c_str(), "x", "", "", repeat("p", 101), errorReply("密码不能超过100个字符")},
  };
  for (const char* action : {"add", "edit"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(action) + " " + c.path + " " + c.reply);
      PageSite site;
      const std::string admin = site.adminSession();
      const std::string table = c.path == users ? "UsrList" : "Operators";
      const bool edit = std::string(action) == "edit";
      if (edit) {
        ASSERT_EQ(site.post(c.path, "action=add&cid=0000000001&name=x&password=pw0", admin).body,
                  added("1"));
      }
      const std::string before = tableText(site, table);
      Answer answer = site.post(c.path,
                                formBody({{"action", action},
                                          {"id", "1"},
                                          {"cid", "0000000002"},
                                          {"name", c.name},
                                          {"rid", c.rid},
                                          {"mobile", c.mobile},
                                          {"password", c.password}}),
                                admin);
      if (c.reply.empty()) {
        EXPECT_EQ(answer.body, edit ? kSuccess : added("1"));
        EXPECT_NE(tableText(site, table), before);
      } else {
        EXPECT_EQ(answer.body, c.reply);
        EXPECT_EQ(tableText(site, table), before);
      }
    }
  }
}

// The digest covers the staff number: a new number saved with the old digest would leave the
// operator no password that works. It is refused unless the password cell was changed or emptied.
TEST(AdminOperatorsAction, RefuseANewNumberThatKeepsTheOldDigest) {
  PageSite site;
  const std::string admin = site.adminSession();
  const std::string cid = "0000000001";
  const std::string digest = passwordDigest(cid, "secret");
  site.db()->exec(store::sql::kAddOperator, {cid, std::string("张三"), digest});
  auto save = [&](const std::string& newCid, const std::string& password) {
    return site
        .post("/adminoperatorsaction.vexa",
              formBody({{"action", "edit"},
                        {"id", "1"},
                        {"name", "张三"},
                        {"cid", newCid},
                        {"password", password}}),
              admin)
        .body;
  };
  const std::string refused = errorReply("修改员工号时请同时设置新密码或清空密码");
  EXPECT_EQ(save("0000000002", digest), refused);
  EXPECT_EQ(tableText(site, "Operators"), "1|" + cid + "|张三|" + digest);
  EXPECT_EQ(signIn(site, cid, "secret"), kSuccess);
  // The same number with the digest, as the listing shows it: kept.
  EXPECT_EQ(save(" " + cid + " ", digest), kSuccess);
  EXPECT_EQ(signIn(site, cid, "secret"), kSuccess);
  // With a new password typed: a one-time password under the new number's digest.
  EXPECT_EQ(save("0000000002", "fresh"), kSuccess);
  EXPECT_EQ(storedPassword(site, "0000000002"), "ONCE:" + passwordDigest("0000000002", "fresh"));
  EXPECT_EQ(signIn(site, "0000000002", "fresh"), kChooseOnSignInPage);
  // Emptied: a new one-time password, handed back in the reply.
  const nlohmann::json reply = nlohmann::json::parse(save("0000000003", ""));
  EXPECT_EQ(storedPassword(site, "0000000003"),
            "ONCE:" + passwordDigest("0000000003", reply.at("password").get<std::string>()));
}

// A lent-out book's return could never be recorded once its row is gone: its delete is refused.
TEST(AdminUsersAction, RefuseToDeleteALentOutBook) {
  PageSite site;
  const std::string admin = site.adminSession();
  site.addBook("0000000001", "张三");
  site.addBook("0000000002", "李四");
  site.db()->exec(store::sql::kLendOut, {std::string("2024-03-05 14:02:11"), std::string("r"),
                                         std::string("0000000001")});
  const std::string before = tableText(site, "UsrList");
  EXPECT_EQ(site.post("/adminusersaction.vexa", "action=del&id=1", admin).body,
            errorReply("该记录簿已借出，归还后才能删除"));
  EXPECT_EQ(tableText(site, "UsrList"), before);
  // Back on the shelf (an empty time), it goes; one never lent goes too.
  site.db()->exec(store::sql::kTakeBack, {std::string("0000000001")});
  EXPECT_EQ(site.post("/adminusersaction.vexa", "action=del&id=1", admin).body, kSuccess);
  EXPECT_EQ(site.post("/adminusersaction.vexa", "action=del&id=2", admin).body, kSuccess);
  EXPECT_EQ(tableText(site, "UsrList"), "");
}

// A book that is out keeps its number until it is back; its other fields may change meanwhile,
// and a book on the shelf may be renumbered.
TEST(AdminUsersAction, RefuseToRenumberALentOutBook) {
  PageSite site;
  const std::string admin = site.adminSession();
  site.addBook("0000000001", "张三");
  site.addBook("0000000002", "李四");
  site.db()->exec(store::sql::kLendOut, {std::string("2024-03-05 14:02:11"), std::string("r"),
                                         std::string("0000000001")});
  const std::string lent = "2024-03-05 14:02:11|r";
  const std::string refused = errorReply("该记录簿已借出，归还后才能修改员工号");
  runSteps(
      site, "/adminusersaction.vexa", "UsrList",
      {
          {"action=edit&id=1&cid=0000000003&rid=1&name=%E5%BC%A0%E4%B8%89&mobile=m", false, refused,
           "1|0000000001|110101199001011234|张三|13800000000|" + lent +
               "\n2|0000000002|110101199001011234|李四|13800000000|~|~"},
          // The same number with blanks around it is no new number.
          {"action=edit&id=1&cid=+0000000001+&rid=1&name=%E5%BC%A0%E4%B8%89&mobile=m", false,
           kSuccess,
           "1|0000000001|1|张三|m|" + lent +
               "\n2|0000000002|110101199001011234|李四|13800000000|~|~"},
          {"action=edit&id=2&cid=0000000004&rid=2&name=%E6%9D%8E%E5%9B%9B&mobile=n", false,
           kSuccess, "1|0000000001|1|张三|m|" + lent + "\n2|0000000004|2|李四|n|~|~"},
      });
  // Back on the shelf, it may take a new number.
  site.db()->exec(store::sql::kTakeBack, {std::string("0000000001")});
  EXPECT_EQ(
      site.post("/adminusersaction.vexa",
                "action=edit&id=1&cid=0000000003&rid=1&name=%E5%BC%A0%E4%B8%89&mobile=m", admin)
          .body,
      kSuccess);
  EXPECT_EQ(tableText(site, "UsrList"), "1|0000000003|1|张三|m||\n2|0000000004|2|李四|n|~|~");
}

// The editor leaves the field out when the administrator did not touch the password cell: the
// page never holds the digest to send back.
TEST(AdminOperatorsAction, KeepsThePasswordOfAnEditWithoutThePasswordField) {
  PageSite site;
  const std::string admin = site.adminSession();
  const std::string cid = "0000000001";
  site.db()->exec(store::sql::kAddOperator,
                  {cid, std::string("张三"), passwordDigest(cid, "kept")});
  auto post = [&](const std::string& body) {
    return site.post("/adminoperatorsaction.vexa", body, admin).body;
  };
  EXPECT_EQ(post("action=edit&id=1&name=x&cid=0000000001"), kSuccess);
  EXPECT_EQ(storedPassword(site, cid), passwordDigest(cid, "kept"));
  EXPECT_EQ(signIn(site, cid, "kept"), kSuccess);
  // An empty field resets it to a new one-time password, handed back in the reply.
  const nlohmann::json reset =
      nlohmann::json::parse(post("action=edit&id=1&name=x&cid=0000000001&password="));
  EXPECT_EQ(storedPassword(site, cid),
            "ONCE:" + passwordDigest(cid, reset.at("password").get<std::string>()));
  // A new operator without the field has no password.
  EXPECT_EQ(post("action=add&id=&name=y&cid=0000000002"), added("2"));
  EXPECT_EQ(storedPassword(site, "0000000002"), "");
}

}  // namespace

namespace {

// The request log keeps what traces a request, never a person's ID number, phone or name.
TEST(AdminUsersAction, TheRequestLogHoldsNoIdNumberPhoneOrName) {
  PageSite site;
  std::filesystem::create_directory(site.home() / "log");
  const std::string admin = site.adminSession();
  ASSERT_EQ(site.post("/adminusersaction.vexa?page=1",
                      formBody({{"action", "add"},
                                {"id", ""},
                                {"cid", "0012345678"},
                                {"name", "张三丰"},
                                {"rid", "110101199001011234"},
                                {"mobile", "13800000000"}}),
                      admin)
                .body,
            added("1"));
  std::string log;
  for (int attempt = 0; attempt < 200 && log.find("\r\n") == std::string::npos; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log.clear();
    for (const auto& entry : std::filesystem::directory_iterator(site.home() / "log")) {
      std::ifstream file(entry.path(), std::ios::binary);
      log.append(std::istreambuf_iterator<char>(file), {});
    }
  }
  EXPECT_NE(log.find("POST:/adminusersaction.vexa?page=1 action=add&id=&cid=0012345678&name=***"
                     "&rid=***&mobile=*** 200 OK"),
            std::string::npos)
      << log;
  for (const char* secret : {"110101199001011234", "13800000000", "%E5%BC%A0"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
