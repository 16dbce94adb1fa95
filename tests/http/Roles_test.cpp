// The roles over HTTP: every guarded page and service against every kind of user (nobody, the
// built-in administrator, a named administrator, a supervisor, an operator, a viewer), what each
// role's sign-in leads to, that a changed role counts at once, and the role in the operator
// editor. The pages' clock is fixed at 2024-03-31 12:00 local time.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "PageSite.h"
#include "store/Statements.h"

namespace {

using testing_support::Answer;
using testing_support::errorReply;
using testing_support::formBody;
using testing_support::kFound;
using testing_support::kSuccess;
using testing_support::kTimeout;
using testing_support::PageSite;
using testing_support::PageSiteOptions;
using testing_support::passwordDigest;
namespace sql = store::sql;

constexpr const char* kOnShelf = "0000000011";  // a book on the shelf, to lend
constexpr const char* kLentOut = "0000000012";  // a book lent out, to take back or undo
constexpr const char* kLentAt = "2024-03-01 09:00:00";

// The users of the table, in its column order.
enum User { kNobody, kBuiltIn, kNamedAdmin, kSupervisor, kOperator, kViewer, kUsers };
constexpr const char* kUserNames[] = {"nobody",     "built-in admin", "named admin",
                                      "supervisor", "operator",       "viewer"};

struct Person {
  const char* cid;
  const char* name;
  const char* role;
};
constexpr Person kPeople[] = {{"0000000002", "管二", "admin"},
                              {"0000000003", "主三", "supervisor"},
                              {"0000000004", "值四", "operator"},
                              {"0000000005", "查五", "viewer"}};

// A short form of an answer: "-> page" for a redirect, "page" for any other 200 that is no JSON
// (pages, CSV, workbooks, prints), "success" for a service's success, else the status or the
// body.
std::string outcome(const Answer& answer) {
  if (answer.statusLine == kFound) {
    std::string target = answer.header("Location");
    return "-> " + target.substr(target.rfind('/') + 1);
  }
  if (answer.statusLine != testing_support::kOk) return answer.statusLine + " " + answer.body;
  if (answer.body.find("\"result\":\"success\"") != std::string::npos) return "success";
  if (answer.header("Content-Type").starts_with("text/json")) return answer.body;
  if (answer.body.empty() || answer.body == "timeout") return answer.body;
  return "page";
}

// The operators of kPeople with their roles, a book on the shelf and one lent out, with the report
// tools on.
struct RoleSite {
  RoleSite()
      : site([] {
          PageSiteOptions options;
          options.now = testing_support::localNoon(2024, 3, 31);
          options.reportsSetting = true;
          return options;
        }()) {
    for (const Person& person : kPeople) {
      site.db()->exec(sql::kAddOperatorInRole,
                      {std::string(person.cid), std::string(person.name),
                       passwordDigest(person.cid, "secret1"), std::string(person.role)});
    }
    reset();
    sessions[kNobody] = site.session(std::nullopt);
    sessions[kBuiltIn] = site.adminSession();
    for (int user = kNamedAdmin; user < kUsers; ++user) {
      const Person& person = kPeople[user - kNamedAdmin];
      sessions[user] = site.session(person.cid, person.name);
    }
  }

  // The books and the log as the table starts every case.
  void reset() {
    auto db = site.db();
    db->exec("DELETE FROM UsrList");
    db->exec("DELETE FROM OperationLog");
    site.addBook(kOnShelf, "张三");
    site.addBook(kLentOut, "李四");
    db->exec(sql::kLendOut, {std::string(kLentAt), std::string("r"), std::string(kLentOut)});
    db->exec(
        sql::kLogLending,
        {std::string(kLentOut), std::string("李四"), std::string("0000000004"), std::string("值四"),
         std::string("0000000021"), std::string("钱九"), std::string(sql::kOperationLend),
         std::string(kLentAt), std::string("r"), std::string("SIG")});
  }

  // Every row of every table, as text: what a refusal must leave as it was.
  std::string everything() {
    std::string text;
    for (const char* table : {"UsrList", "OperationLog", "Operators", "Borrowers"}) {
      for (const store::Row& row : site.db()->getTable(std::string("SELECT * FROM ") + table)) {
        text += std::string(table) + " " + nlohmann::json(row).dump() + "\n";
      }
    }
    return text;
  }

  PageSite site;
  std::array<std::string, kUsers> sessions;
};

TEST(Roles, EveryPageAndServiceServesOnlyTheRolesAllowed) {
  const std::string page = "page";
  const std::string success = "success";
  const std::string login = "-> login.vexa";
  const std::string admin = "-> adminusers.vexa";
  const std::string timeout = kTimeout;
  const std::string illegal = "HTTP/1.1 500 Internal Server Error 非法请求!";
  const std::string undoRefused = errorReply("只有管理员和主管可以撤销记录");
  const std::string lend = formBody({{"bookid", kOnShelf},
                                     {"bookname", "张三"},
                                     {"borrowerid", "0000000009"},
                                     {"borrowername", "钱九"},
                                     {"borrowreason", "r"}});
  const std::string giveBack = formBody({{"bookid", kLentOut},
                                         {"bookname", "李四"},
                                         {"borrowerid", "0000000021"},
                                         {"borrowername", "钱九"}});
  const std::string undo = formBody({{"id", "1"}, {"state", kLentAt}, {"reason", "错录"}});
  const std::string noRow = formBody({{"action", "del"}, {"id", "999"}});
  struct Case {
    const char* target;
    std::optional<std::string> form;           // posted when given
    std::array<std::string, kUsers> expected;  // by User
  };
  const Case cases[] = {
      {"/operate.vexa", {}, {login, admin, admin, page, page, "-> viewbooks.vexa"}},
      {"/viewbooks.vexa", {}, {login, page, page, page, page, page}},
      {"/viewbooks.vexa?format=csv", {}, {login, page, page, page, page, page}},
      {"/viewbooks.vexa?format=xlsx", {}, {login, page, page, page, page, page}},
      {"/viewbooks.vexa?print=1", {}, {login, page, page, page, page, page}},
      {"/viewdetail.vexa?cid=0000000012", {}, {login, page, page, page, page, page}},
      {"/operationlog.vexa", {}, {login, page, page, page, page, page}},
      {"/operationlog.vexa?format=csv", {}, {login, page, page, page, page, page}},
      {"/operationlog.vexa?format=xlsx", {}, {login, page, page, page, page, page}},
      {"/operationlog.vexa?print=1", {}, {login, page, page, page, page, page}},
      {"/adminusers.vexa", {}, {login, page, page, login, login, login}},
      {"/adminoperators.vexa", {}, {login, page, page, login, login, login}},
      {"/adminborrowers.vexa", {}, {login, page, page, login, login, login}},
      {"/adminlog.vexa", {}, {login, page, page, login, login, login}},
      {"/adminlog.vexa?format=csv", {}, {login, page, page, login, login, login}},
      {"/adminlog.vexa?format=xlsx", {}, {login, page, page, login, login, login}},
      {"/labels.vexa", {}, {login, page, page, login, login, login}},
      {"/labels.vexa?keywords=%E5%BC%A0", {}, {login, page, page, login, login, login}},
      {"/getnamebycid.vexa?cid=0000000011",
       {},
       {timeout, success, success, success, success, success}},
      {"/getdaysout.vexa?cid=0000000011",
       {},
       {timeout, success, success, success, success, success}},
      {"/operateborrow.vexa", lend, {timeout, timeout, timeout, success, success, illegal}},
      {"/operatereturn.vexa", giveBack, {timeout, timeout, timeout, success, success, illegal}},
      {"/undoevent.vexa", undo, {timeout, success, success, success, undoRefused, undoRefused}},
      {"/adminusersaction.vexa", noRow, {timeout, success, success, timeout, timeout, timeout}},
      {"/adminoperatorsaction.vexa", noRow, {timeout, success, success, timeout, timeout, timeout}},
      {"/adminborrowersaction.vexa", noRow, {timeout, success, success, timeout, timeout, timeout}},
      {"/keepsession.vexa", {}, {"timeout", "", "", "", "", ""}},
      {"/index.vexa",
       {},
       {login, admin, admin, "-> operate.vexa", "-> operate.vexa", "-> viewbooks.vexa"}},
  };
  RoleSite roles;
  for (const Case& c : cases) {
    for (int user = kNobody; user < kUsers; ++user) {
      SCOPED_TRACE(std::string(c.target) + " as " + kUserNames[user]);
      const std::string before = roles.everything();
      const std::string& id = roles.sessions[user];
      const Answer answer =
          c.form ? roles.site.post(c.target, *c.form, id) : roles.site.get(c.target, id);
      EXPECT_EQ(outcome(answer), c.expected[user]);
      // Whatever is refused changes nothing.
      if (c.expected[user] != success) {
        EXPECT_EQ(roles.everything(), before);
      }
      roles.reset();
    }
  }
}

// Sign-in leads each role to its first page, and a refused lending writes nothing in anyone's
// name: the viewer's rights are the ones its session reads now.
TEST(Roles, SignInLeadsEachRoleHome) {
  RoleSite roles;
  const char* homes[] = {"adminusers.vexa", "operate.vexa", "operate.vexa", "viewbooks.vexa"};
  for (std::size_t i = 0; i < std::size(kPeople); ++i) {
    SCOPED_TRACE(kPeople[i].role);
    const std::string form = formBody({{"username", kPeople[i].cid}, {"password", "secret1"}});
    EXPECT_EQ(outcome(roles.site.post("/signin.vexa", form)), std::string("-> ") + homes[i]);
    // The administration pages' re-login box takes a named administrator only.
    EXPECT_EQ(outcome(roles.site.post("/checkloginadmin.vexa", form)),
              i == 0 ? "success" : errorReply("用户名或密码错误！"));
  }
}

// A named administrator acts under their own number and name; a changed role or a deleted
// operator counts from the next request of a session already signed in.
TEST(Roles, ANamedAdministratorIsThePersonAndLosesTheRightsAtOnce) {
  RoleSite roles;
  const std::string& id = roles.sessions[kNamedAdmin];
  const std::string undo = formBody({{"id", "1"}, {"state", kLentAt}, {"reason", "错录"}});
  ASSERT_EQ(outcome(roles.site.post("/undoevent.vexa", undo, id)), "success");
  const auto undone = roles.site.db()->getTable(
      "SELECT CIDOperator, NameOperator FROM OperationLog WHERE UndoOf = 1");
  ASSERT_EQ(undone.size(), 1u);
  EXPECT_EQ(undone[0].at("CIDOperator"), "0000000002");
  EXPECT_EQ(undone[0].at("NameOperator"), "管二");

  EXPECT_EQ(outcome(roles.site.get("/adminoperators.vexa", id)), "page");
  roles.site.db()->exec("UPDATE Operators SET Role = 'viewer' WHERE CID = '0000000002'");
  EXPECT_EQ(outcome(roles.site.get("/adminoperators.vexa", id)), "-> login.vexa");
  EXPECT_EQ(outcome(roles.site.post("/adminoperatorsaction.vexa",
                                    formBody({{"action", "del"}, {"id", "1"}}), id)),
            kTimeout);
  EXPECT_EQ(outcome(roles.site.get("/viewbooks.vexa", id)), "page");
  roles.site.db()->exec("UPDATE Operators SET Role = 'admin' WHERE CID = '0000000002'");
  EXPECT_EQ(outcome(roles.site.get("/adminoperators.vexa", id)), "page");
  roles.site.db()->exec("DELETE FROM Operators WHERE CID = '0000000002'");
  EXPECT_EQ(outcome(roles.site.get("/adminoperators.vexa", id)), "-> login.vexa");
  EXPECT_EQ(roles.site.sessionValue(id, "admin"), "");
}

// The viewer's menu has the list but not the desk; the operator's has both.
TEST(Roles, TheMenuOffersTheDeskOnlyToThoseWhoMayUseIt) {
  RoleSite roles;
  const std::string desk = R"(<a href="operate.vexa">借还操作</a>)";
  const std::string list = R"(<a href="viewbooks.vexa">记录查看</a>)";
  const std::string viewer = roles.site.get("/viewbooks.vexa", roles.sessions[kViewer]).body;
  EXPECT_EQ(viewer.find(desk), std::string::npos);
  EXPECT_NE(viewer.find(list), std::string::npos);
  const std::string worker = roles.site.get("/viewbooks.vexa", roles.sessions[kOperator]).body;
  EXPECT_NE(worker.find(desk), std::string::npos);
  EXPECT_NE(worker.find(list), std::string::npos);
  const std::string named = roles.site.get("/viewbooks.vexa", roles.sessions[kNamedAdmin]).body;
  EXPECT_NE(named.find(R"(<a href="adminoperators.vexa">操作员管理</a>)"), std::string::npos);
}

// The editor stores the role it is sent, keeps the stored one when an edit sends none, gives a
// new operator the operator's role by default, and refuses any other text.
TEST(Roles, TheOperatorEditorSetsTheRole) {
  RoleSite roles;
  const std::string& id = roles.sessions[kBuiltIn];
  auto post = [&](std::initializer_list<std::pair<std::string, std::string>> fields) {
    return roles.site.post("/adminoperatorsaction.vexa", formBody(fields), id).body;
  };
  auto roleOf = [&](const char* cid) {
    return roles.site.db()
        ->stepQuery("SELECT Role FROM Operators WHERE CID = ?", {std::string(cid)})
        ->at("Role")
        .get<std::string>();
  };
  EXPECT_NE(post({{"action", "add"},
                  {"cid", "0000000006"},
                  {"name", "新"},
                  {"password", "abcdef1"},
                  {"role", "supervisor"}})
                .find("success"),
            std::string::npos);
  EXPECT_EQ(roleOf("0000000006"), "supervisor");
  EXPECT_NE(
      post({{"action", "add"}, {"cid", "0000000007"}, {"name", "新"}, {"password", "abcdef1"}})
          .find("success"),
      std::string::npos);
  EXPECT_EQ(roleOf("0000000007"), "operator");
  // Row 3 is 0000000004, the operator.
  EXPECT_EQ(post({{"action", "edit"}, {"id", "3"}, {"cid", "0000000004"}, {"name", "值四"}}),
            kSuccess);
  EXPECT_EQ(roleOf("0000000004"), "operator");
  EXPECT_EQ(post({{"action", "edit"},
                  {"id", "3"},
                  {"cid", "0000000004"},
                  {"name", "值四"},
                  {"role", "viewer"}}),
            kSuccess);
  EXPECT_EQ(roleOf("0000000004"), "viewer");
  const std::string before = roles.everything();
  for (const char* bad : {"", "Admin", "owner"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(post({{"action", "edit"},
                    {"id", "3"},
                    {"cid", "0000000004"},
                    {"name", "值四"},
                    {"role", bad}}),
              errorReply("角色无效"));
    EXPECT_EQ(post({{"action", "add"}, {"cid", "0000000008"}, {"name", "新"}, {"role", bad}}),
              errorReply("角色无效"));
  }
  EXPECT_EQ(roles.everything(), before);

  const std::string listing = roles.site.get("/adminoperators.vexa", id).body;
  for (
      const char* cell :
      {R"(<td data-title="角色" class="choice">管理员<input type="hidden" name="role" value="admin"></td>)",
       R"(<td data-title="角色" class="choice">主管<input type="hidden" name="role" value="supervisor"></td>)",
       R"(<td data-title="角色" class="choice">查阅<input type="hidden" name="role" value="viewer"></td>)",
       R"(<option value="operator" selected>值班员</option><option value="supervisor">主管</option><option value="viewer">查阅</option><option value="admin">管理员</option>)"}) {
    EXPECT_NE(listing.find(cell), std::string::npos) << cell;
  }
}

}  // namespace
