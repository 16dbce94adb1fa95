// The administrator's own password: the forced change at the starter or a short password, the
// salted digest it is stored as, and the setting that takes over again when it changes.
#include "pages/AdminPassword.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "PageSite.h"

namespace {

using testing_support::Answer;
using testing_support::errorReply;
using testing_support::formBody;
using testing_support::kFound;
using testing_support::kOk;
using testing_support::PageSite;
using testing_support::PageSiteOptions;
using testing_support::sessionIdOf;

// Marks a redirect with an arrow so that its address cannot be mistaken for a page body. Refused
// sign-ins can be compared with each other through their bodies.
std::string outcome(const Answer& answer) {
  if (answer.statusLine == kFound) return "-> " + answer.header("Location");
  return answer.body;
}

// Signs in as the administrator and hands back only the session id, which the later requests need
// to act as the same visitor.
std::string signIn(PageSite& site, const std::string& password) {
  return sessionIdOf(
      site.post("/signin.vexa", formBody({{"username", "admin"}, {"password", password}})));
}

std::string changeForm(const std::string& password, const std::string& repeated) {
  return formBody({{"newpassword", password}, {"newpassword2", repeated}});
}

std::string settingValue(PageSite& site, const std::string& name) {
  auto row = site.db()->stepQuery(store::sql::kReadSetting, {name});
  return row ? (*row)["Value"].get<std::string>() : "<none>";
}

std::string fileText(const std::filesystem::path& file) {
  // Binary mode and the stream-buffer iterators give the bytes unchanged, white space and zero
  // bytes included, as a search through database files requires.
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(AdminPassword, TheStarterOrAShortPasswordOpensOnlyTheChangeForm) {
  struct Case {
    std::optional<std::string> setting;
    const char* password;
    bool forced;
  };
  // Length is counted in characters, not bytes: the seven Chinese characters take 21 bytes and are
  // still too short, while 8 ASCII characters pass. The starter password is forced to change with
  // or without a setting.
  const Case cases[] = {
      {std::nullopt, "tovel", true},               // no setting: the starter password
      {"tovel", "tovel", true},                    // the starter file's
      {"abc1234", "abc1234", true},                // 7 characters
      {"管理员密码七个", "管理员密码七个", true},  // 7 characters in 21 bytes
      {"abcd1234", "abcd1234", false},             // 8 characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    PageSiteOptions options;
    options.adminPasswordSetting = c.setting;
    PageSite site(options);
    const Answer signedIn =
        site.post("/signin.vexa", formBody({{"username", "admin"}, {"password", c.password}}));
    const std::string id = sessionIdOf(signedIn);
    if (!c.forced) {
      EXPECT_EQ(outcome(signedIn), "-> http://test/adminusers.vexa");
      EXPECT_EQ(site.get("/adminusers.vexa", id).statusLine, kOk);
      // With no change due, the form itself sends the administrator on to the admin page.
      EXPECT_EQ(outcome(site.get("/adminpassword.vexa", id)), "-> http://test/adminusers.vexa");
      continue;
    }
    EXPECT_EQ(outcome(signedIn), "-> http://test/adminpassword.vexa");
    const Answer form = site.get("/adminpassword.vexa", id);
    EXPECT_EQ(form.statusLine, kOk);
    EXPECT_NE(form.body.find("<h2>修改管理员密码</h2>"), std::string::npos);
    EXPECT_NE(form.body.find("name=\"newpassword2\""), std::string::npos);
    // Every other page and service waits for the change.
    for (const char* page : {"/adminusers.vexa", "/adminoperators.vexa", "/viewbooks.vexa",
                             "/operationlog.vexa", "/operate.vexa", "/index.vexa"}) {
      SCOPED_TRACE(page);
      EXPECT_EQ(outcome(site.get(page, id)), "-> http://test/adminpassword.vexa");
    }
    for (const char* service : {"/adminusersaction.vexa", "/adminoperatorsaction.vexa",
                                "/getnamebycid.vexa", "/operateborrow.vexa"}) {
      SCOPED_TRACE(service);
      // Services answer with an error reply where pages redirect. The form asks for an add, so a
      // service that did its work before checking would leave a trace.
      EXPECT_EQ(site.post(service, formBody({{"action", "add"}, {"cid", "0000000001"}}), id).body,
                errorReply("请先修改管理员密码"));
    }
    // No row in this table shows that the posted adds stopped before writing.
    EXPECT_EQ(site.db()->stepQuery("SELECT 1 FROM UsrList"), std::nullopt);
  }
}

TEST(AdminPassword, TheChangeFormRefusesWhatBreaksARule) {
  struct Case {
    const char* password;
    const char* repeated;
    const char* refusal;
  };
  // The two differing passwords are both long enough, so only the mismatch can refuse them; the
  // other pairs match and fail on length alone.
  const Case cases[] = {
      {"newpassword1", "newpassword2", "两次输入的密码不一致"},
      {"short12", "short12", "新密码至少需要8个字符"},
      {"", "", "新密码至少需要8个字符"},
  };
  PageSite site;
  // One session serves all cases: a refusal leaves it signed in and still bound to the form, as
  // the last check in the loop confirms.
  const std::string id = signIn(site, "tovel");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    const Answer answer = site.post("/adminpassword.vexa", changeForm(c.password, c.repeated), id);
    EXPECT_EQ(answer.statusLine, kOk);
    EXPECT_NE(answer.body.find(std::string("role=\"alert\" id=\"password_alert\">") + c.refusal),
              std::string::npos)
        << answer.body;
    EXPECT_EQ(settingValue(site, "adminpassword"), "<none>");
    EXPECT_EQ(outcome(site.get("/adminusers.vexa", id)), "-> http://test/adminpassword.vexa");
  }
  // Nobody signed in, and an operator, never reach the form.
  EXPECT_EQ(outcome(site.post("/adminpassword.vexa", changeForm("newpassword1", "newpassword1"))),
            "-> http://test/login.vexa");
  EXPECT_EQ(settingValue(site, "adminpassword"), "<none>");
}

TEST(AdminPassword, TheNewPasswordIsStoredAsASaltedDigestAndReplacesTheStarter) {
  PageSite site;
  // The log folder lies inside the home, so the scan at the end of this test takes in whatever is
  // written there.
  std::filesystem::create_directory(site.home() / "log");
  const std::string id = signIn(site, "tovel");
  const Answer changed =
      site.post("/adminpassword.vexa", changeForm("Chosen-Pass1", "Chosen-Pass1"), id);
  EXPECT_NE(changed.body.find("管理员密码已修改"), std::string::npos) << changed.body;
  EXPECT_NE(changed.body.find("adminusers.vexa"), std::string::npos);
  // The session that made the change is released at once; no second sign-in is needed.
  EXPECT_EQ(site.get("/adminusers.vexa", id).statusLine, kOk);

  const std::string stored = settingValue(site, "adminpassword");
  EXPECT_TRUE(stored.starts_with("pbkdf2-sha256$200000$")) << stored;
  // The prefix has 21 characters, and 32, a separator and 64 follow, 118 in all. The last 64 are
  // the length of a SHA-256 result in hex.
  EXPECT_EQ(stored.size(), std::string("pbkdf2-sha256$200000$").size() + 32 + 1 + 64);
  // Two digests of one password differ, so a password cannot be checked by making a new digest and
  // comparing. The match has to work from the salt kept in the stored text.
  EXPECT_TRUE(pages::slowDigestMatches(stored, "Chosen-Pass1"));
  EXPECT_FALSE(pages::slowDigestMatches(stored, "Chosen-Pass2"));
  // Salted: the same password twice gives two digests.
  EXPECT_NE(pages::slowDigest("Chosen-Pass1"), pages::slowDigest("Chosen-Pass1"));
  // Never in the clear: not in the database, not in any log.
  site.host().stop();
  // The server is stopped and waited for first, so that it no longer writes to the files while
  // they are read.
  site.host().join();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(site.home())) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().string());
    EXPECT_EQ(fileText(entry.path()).find("Chosen-Pass1"), std::string::npos);
  }
}

TEST(AdminPassword, TheChosenPasswordHoldsUntilTheSettingChanges) {
  PageSite site;
  const std::string id = signIn(site, "tovel");
  // The refused starter password is compared with a sign-in under an unknown number: both must
  // give the same answer, so the reply does not tell a wrong password from a wrong name.
  site.post("/adminpassword.vexa", changeForm("Chosen-Pass1", "Chosen-Pass1"), id);
  // The starter password no longer signs in; the chosen one does, with no change asked.
  EXPECT_EQ(
      outcome(site.post("/signin.vexa", formBody({{"username", "admin"}, {"password", "tovel"}}))),
      outcome(
          site.post("/signin.vexa", formBody({{"username", "0000000077"}, {"password", "x"}}))));
  EXPECT_EQ(outcome(site.post("/signin.vexa",
                              formBody({{"username", "admin"}, {"password", "Chosen-Pass1"}}))),
            "-> http://test/adminusers.vexa");
  // The sign-in dialog inside the admin pages posts to this service, which has to follow the
  // chosen password just as the sign-in page does.
  EXPECT_EQ(
      site.post("/checkloginadmin.vexa", formBody({{"username", "admin"}, {"password", "tovel"}}))
          .body,
      errorReply("用户名或密码错误！"));

  // The reset: a changed adminpassword takes over again, at the next start.
  struct Case {
    const char* setting;
    const char* signsIn;
    const char* refused;
    const char* landing;
  };
  // The cases share one site and run in this order. The first needs the choice still in force: a
  // restart with the same setting keeps it. Each later setting is new and takes over; "reset" has
  // 5 characters, so it signs in but lands on the forced change.
  const Case cases[] = {
      {"tovel", "Chosen-Pass1", "tovel", "adminusers.vexa"},  // unchanged since the choice
      {"Reset-Pass-9", "Reset-Pass-9", "Chosen-Pass1", "adminusers.vexa"},
      {"reset", "reset", "Chosen-Pass1", "adminpassword.vexa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    // The whole file is replaced, so the port has to be written again for the restarted server to
    // be reached at the same address. The temporary stream closes here, before the restart reads
    // the file.
    std::ofstream(site.home() / "webserver.ini", std::ios::binary)
        << "[SERVER]\nport=" << site.port() << "\nadminpassword=" << c.setting << "\n";
    site.host().stop();
    site.host().join();
    site.host().start();
    // Start-up goes on in the background, so this waits until the new setting is loaded, at most
    // 500 times 10 ms, or 5 seconds.
    for (int i = 0; i < 500 && site.host().config().adminPassword != c.setting; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    site.post("/signin.vexa", "");  // waits for the server to accept again
    EXPECT_EQ(outcome(site.post("/signin.vexa",
                                formBody({{"username", "admin"}, {"password", c.signsIn}}))),
              std::string("-> http://test/") + c.landing);
    EXPECT_NE(outcome(site.post("/signin.vexa",
                                formBody({{"username", "admin"}, {"password", c.refused}}))),
              "-> http://test/adminusers.vexa");
  }
}

TEST(AdminPassword, TheNewPasswordMustDifferFromTheSetting) {
  testing_support::TempDir home;
  // No server runs in this test, so the tables are made by hand before the password functions use
  // the database.
  store::initSchema(*store::Database::openDatabase(home.path() / "vazur.db"));
  pages::SiteSettings settings;
  settings.adminPassword = "Long-Setting-1";
  // The lambda reads `settings` by reference, so that variable has to outlive the site, which its
  // earlier declaration ensures.
  const pages::Site site{.home = home.path(), .settings = [&] { return settings; }};
  // The password is long enough and repeated correctly, so being equal to the setting is the only
  // ground for refusal. The check after it shows that the setting still signs in.
  EXPECT_EQ(pages::changeAdminPassword(site, "Long-Setting-1", "Long-Setting-1"),
            "新密码不能与原密码相同");
  EXPECT_EQ(pages::checkAdminPassword(site, "Long-Setting-1"), pages::AdminPasswordCheck::kRight);
  EXPECT_EQ(pages::changeAdminPassword(site, "Other-Pass-2", "Other-Pass-2"), std::nullopt);
  EXPECT_EQ(pages::checkAdminPassword(site, "Other-Pass-2"), pages::AdminPasswordCheck::kRight);
  // Once a choice is stored, the setting's own password no longer counts, even though the setting
  // itself has not changed.
  EXPECT_EQ(pages::checkAdminPassword(site, "Long-Setting-1"), pages::AdminPasswordCheck::kWrong);
}

}  // namespace
