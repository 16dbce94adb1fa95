// What a browser may keep of an answer: every answer forbids sniffing, pages forbid foreign
// frames and referrers, and what a sign-in shows is kept nowhere; signing out changes the cookie.
#include <gtest/gtest.h>

#include <string>

#include "PageSite.h"
#include "store/Statements.h"

namespace {

using testing_support::Answer;
using testing_support::formBody;
using testing_support::PageSite;
using testing_support::sessionIdOf;

TEST(BrowserKeeps, EachAnswerSaysWhatMayBeKept) {
  PageSite site;
  site.db()->exec(store::sql::kAddOperator,
                  {std::string("0000000001"), std::string("王五"), std::string()});
  site.addBook("0012345678", "张三");
  const std::string op = site.session("0000000001", "王五");
  const std::string admin = site.adminSession();
  struct Case {
    const char* label;
    std::string method, target, session;
    bool page;                 // a server page: no foreign frame, no referrer to another site
    const char* cacheControl;  // no-store: shows what a sign-in shows, or a service's answer
  };
  const Case cases[] = {
      {"sign-in form", "GET", "/login.vexa", "", true, ""},
      {"workspace", "GET", "/operate.vexa", op, true, "no-store"},
      {"book list", "GET", "/viewbooks.vexa", op, true, "no-store"},
      {"book list as CSV", "GET", "/viewbooks.vexa?format=csv", op, true, "no-store"},
      {"history", "GET", "/viewdetail.vexa?cid=0012345678", op, true, "no-store"},
      {"operation log", "GET", "/operationlog.vexa", op, true, "no-store"},
      {"operation log as CSV", "GET", "/operationlog.vexa?format=csv", op, true, "no-store"},
      {"book administration", "GET", "/adminusers.vexa", admin, true, "no-store"},
      {"operator administration", "GET", "/adminoperators.vexa", admin, true, "no-store"},
      {"guarded page, signed out", "GET", "/operate.vexa", "", true, "no-store"},
      {"lookup service", "GET", "/getnamebycid.vexa?cid=0012345678", op, true, "no-store"},
      {"lookup service, signed out", "GET", "/getnamebycid.vexa?cid=0012345678", "", true,
       "no-store"},
      {"administration service", "POST", "/adminusersaction.vexa", admin, true, "no-store"},
      {"administrator re-login", "POST", "/checkloginadmin.vexa", "", true, "no-store"},
      {"operator re-login", "POST", "/checkloginoperate.vexa", "", true, "no-store"},
      {"keep-alive", "GET", "/keepsession.vexa", op, true, "no-store"},
      {"style sheet", "GET", "/css/pintuer.css", "", false, "no-cache"},
      {"help page", "GET", "/help.html", "", false, "no-cache"},
      {"not found", "GET", "/nothing.css", "", false, ""},
      {"refused path", "GET", "/config/x", "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const bool post = c.method == "POST";
    Answer answer = testing_support::parseAnswer(
        site.raw(c.method, c.target, c.session,
                 post ? std::optional<std::string>("action=del&id=99") : std::nullopt));
    EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(answer.header("X-Frame-Options"), c.page ? "SAMEORIGIN" : "");
    EXPECT_EQ(answer.header("Referrer-Policy"), c.page ? "same-origin" : "");
    EXPECT_EQ(answer.header("Cache-Control"), c.cacheControl);
  }
}

// Signing out also replaces the session id, so a browser that kept the page in its back-forward
// cache sees the cookies changed and asks again; the old id is worth nothing.
TEST(BrowserKeeps, SigningOutHandsOutANewId) {
  PageSite site;
  site.db()->exec(store::sql::kAddOperator,
                  {std::string("0000000001"), std::string("王五"), std::string()});
  for (const std::string& id : {site.session("0000000001", "王五"), site.adminSession()}) {
    Answer answer = site.post("/logout.vexa", "", id);
    EXPECT_EQ(answer.header("Location"), "http://test/login.vexa");
    const std::string fresh = sessionIdOf(answer);
    ASSERT_EQ(fresh.size(), 32u);
    EXPECT_NE(fresh, id);
    for (const char* key : {"admin", "operator", "role"}) {
      EXPECT_EQ(site.sessionValue(id, key), "") << key;
      EXPECT_EQ(site.sessionValue(fresh, key), "") << key;
    }
    EXPECT_EQ(site.get("/keepsession.vexa", id).body, "timeout");
  }
}

}  // namespace
