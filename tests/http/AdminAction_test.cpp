// The two administration services, adminusersaction and adminoperatorsaction, over HTTP against a
// temporary home: every reply, and what each request leaves in UsrList and Operators.
#include <gtest/gtest.h>

#include <optional>
#include <string>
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

// The rows of `table` (UsrList or Operators) in AutoID order, one "a|b|c" line each; NULL shows
// as "~".
std::string tableText(PageSite& site, const std::string& table) {
  const std::vector<const char*> columns =
      table == "UsrList" ? std::vector<const char*>{"AutoID", "CID",        "RID",         "Name",
                                                    "Mobile", "TimeBorrow", "BorrowReason"}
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

// One request of a scenario: its fields, sent as a form body or, with `inQuery`, in the URL.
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
    Answer answer = step.inQuery ? site.get(path + "?" + step.fields, admin)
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
  const std::string one = "1|0000000001|张三|";
  const std::string two = "2|0000000002|李四|";
  runSteps(
      site, "/adminoperatorsaction.vexa", "Operators",
      {
          {"action=add&id=&name=%E5%BC%A0%E4%B8%89&cid=0000000001&password=", false, added("1"),
           one},
          {"action=add&id=&name=x&cid=0000000001&password=", false, exists("0000000001"), one},
          {"action=add&cid=0000000002&name=%E6%9D%8E%E5%9B%9B", true, added("2"), one + "\n" + two},
          {"action=edit&id=1&name=%E5%BC%A0%E4%B8%89%E4%B8%B0&cid=0000000001&password=", false,
           kSuccess, "1|0000000001|张三丰|\n" + two},
          {"action=edit&id=1&name=x&cid=0000000002&password=", false, exists("0000000002"),
           "1|0000000001|张三丰|\n" + two},
          {"action=edit&id=99&name=x&cid=0000000003&password=", false, kSuccess,
           "1|0000000001|张三丰|\n" + two},
          {"action=add&name=x&cid=&password=", false, kEmptyCid, "1|0000000001|张三丰|\n" + two},
          {"action=DEL&id=1&cid=0000000001", false, "", "1|0000000001|张三丰|\n" + two},
          {"action=del&id=99", false, kSuccess, "1|0000000001|张三丰|\n" + two},
          {"action=del&id=1", false, kSuccess, two},
      });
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
        site.get(std::string(path) + "?action=add&cid=0000000002&name=" + gbkName, admin).body,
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
    for (const char* form : {"action=add&cid=1", "action=edit&id=1&cid=1", "action=del&id=1"}) {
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

const std::string kWrongPassword = errorReply("密码不正确");

TEST(AdminOperatorsAction, StoresATypedPasswordAsItsDigestAndKeepsAnUnchangedOne) {
  PageSite site;
  const std::string admin = site.adminSession();
  auto save = [&](const std::string& id, const std::string& cid, const std::string& password) {
    return site
        .post("/adminoperatorsaction.vexa",
              formBody({{"action", id.empty() ? "add" : "edit"},
                        {"id", id},
                        {"name", "张三"},
                        {"cid", cid},
                        {"password", password}}),
              admin)
        .body;
  };
  const std::string cid = "0000000001";

  // A new operator has no password; the first sign-in stores one.
  ASSERT_EQ(save("", cid, ""), added("1"));
  EXPECT_EQ(storedPassword(site, cid), "");
  EXPECT_EQ(signIn(site, cid, "first"), kSuccess);
  const std::string first = passwordDigest(cid, "first");
  ASSERT_EQ(storedPassword(site, cid), first);

  // Saved with the listed digest: unchanged, and the password still works.
  EXPECT_EQ(save("1", cid, first), kSuccess);
  EXPECT_EQ(storedPassword(site, cid), first);
  EXPECT_EQ(signIn(site, cid, "first"), kSuccess);

  // A typed text is the new password, stored as its digest.
  EXPECT_EQ(save("1", cid, "typed new"), kSuccess);
  EXPECT_EQ(storedPassword(site, cid), passwordDigest(cid, "typed new"));
  EXPECT_EQ(signIn(site, cid, "first"), kWrongPassword);
  EXPECT_EQ(signIn(site, cid, "typed new"), kSuccess);

  // Emptied: the next sign-in stores whatever is typed then.
  EXPECT_EQ(save("1", cid, ""), kSuccess);
  EXPECT_EQ(storedPassword(site, cid), "");
  EXPECT_EQ(signIn(site, cid, "chosen"), kSuccess);
  EXPECT_EQ(storedPassword(site, cid), passwordDigest(cid, "chosen"));

  // A digest in lower case, saved back as listed, is kept as it stands.
  site.db()->exec("UPDATE Operators SET Password = lower(Password)");
  const std::string lowered = storedPassword(site, cid);
  EXPECT_EQ(save("1", cid, lowered), kSuccess);
  EXPECT_EQ(storedPassword(site, cid), lowered);
  EXPECT_EQ(signIn(site, cid, "chosen"), kSuccess);

  // A new number with the old digest: the digest covers the number, so sign-in is refused...
  const std::string moved = "0000000002";
  EXPECT_EQ(save("1", moved, lowered), kSuccess);
  EXPECT_EQ(storedPassword(site, moved), lowered);
  EXPECT_EQ(signIn(site, moved, "chosen"), kWrongPassword);
  // ...while a password typed in the same save is digested with the new number.
  EXPECT_EQ(save("1", moved, "again"), kSuccess);
  EXPECT_EQ(storedPassword(site, moved), passwordDigest(moved, "again"));
  EXPECT_EQ(signIn(site, moved, "again"), kSuccess);

  // Text posted with an add is a password too.
  EXPECT_EQ(save("", "0000000003", "given"), added("2"));
  EXPECT_EQ(storedPassword(site, "0000000003"), passwordDigest("0000000003", "given"));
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
  // An empty field still clears it.
  EXPECT_EQ(post("action=edit&id=1&name=x&cid=0000000001&password="), kSuccess);
  EXPECT_EQ(storedPassword(site, cid), "");
  // A new operator without the field has no password.
  EXPECT_EQ(post("action=add&id=&name=y&cid=0000000002"), added("2"));
  EXPECT_EQ(storedPassword(site, "0000000002"), "");
}

}  // namespace
