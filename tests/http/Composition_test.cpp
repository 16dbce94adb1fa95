// Page tests run on the program's own composition: the host's guard, the same-origin check and
// the proxy headers stand in front of the pages as they do in the service.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "PageSite.h"
#include "store/Statements.h"

namespace {

using testing_support::Answer;
using testing_support::formBody;
using testing_support::PageSite;
using testing_support::PageSiteOptions;
using testing_support::parseAnswer;

std::string lendRequest(const std::string& session, const std::string& extraHeaders) {
  const std::string form = formBody({{"bookid", "0012345678"},
                                     {"bookname", "张三"},
                                     {"borrowerid", "0000000009"},
                                     {"borrowername", "钱九"},
                                     {"borrowreason", "定期复训检查"}});
  return "POST /operateborrow.vexa HTTP/1.1\r\nHost: desk.example.org:8080\r\n" + extraHeaders +
         "Cookie: VEXASESSID=" + session +
         "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(form.size()) + "\r\n\r\n" + form;
}

TEST(PageSite, PostsFromAnotherSiteNeverReachThePages) {
  PageSite site;
  site.addBook("0012345678", "张三");
  // A signed-in operator is one that Operators holds.
  site.db()->exec(store::sql::kAddOperator,
                  {std::string("0000000001"), std::string("张三"), std::string()});
  const std::string session = site.session("0000000001", "张三");
  const auto lent = [&] {
    return site.db()->stepQuery("SELECT count(*) AS n FROM OperationLog")->value("n", 0);
  };
  Answer refused = parseAnswer(testing_support::exchange(
      site.port(), lendRequest(session, "Origin: http://evil.example\r\n")));
  EXPECT_EQ(refused.statusLine, "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(lent(), 0);
  Answer lending = parseAnswer(testing_support::exchange(
      site.port(), lendRequest(session, "Origin: http://desk.example.org:8080\r\n")));
  EXPECT_EQ(lending.body, testing_support::kSuccess);
  EXPECT_EQ(lent(), 1);
}

TEST(PageSite, ATrustedProxyDecidesSchemeAndHost) {
  struct Case {
    const char* ini;
    const char* cookieEnd;
  };
  const Case cases[] = {
      {"", "; path=/; HttpOnly; SameSite=Lax"},
      {"trustproxy=1\n", "; path=/; HttpOnly; Secure; SameSite=Lax"},
  };
  // Proxies append: the first value is the scheme the browser used.
  for (const auto& [c, proto] :
       {std::pair{cases[0], "https"}, std::pair{cases[1], "https"},
        std::pair{cases[1], "https, http"}, std::pair{cases[1], "HTTPS ,http"}}) {
    SCOPED_TRACE(std::string(c.ini) + proto);
    PageSiteOptions options;
    options.extraIni = c.ini;
    PageSite site(options);
    Answer answer = parseAnswer(testing_support::exchange(
        site.port(), std::string("GET /index.vexa HTTP/1.1\r\nHost: test\r\nX-Forwarded-Proto: ") +
                         proto + "\r\nX-Forwarded-Host: desk.example.org\r\n\r\n"));
    EXPECT_EQ(answer.statusLine, testing_support::kFound);
    EXPECT_TRUE(answer.header("Location")
                    .starts_with(*c.ini ? "https://desk.example.org/" : "http://test/"))
        << answer.header("Location");
    const std::string cookie = answer.head.substr(answer.head.find("Set-Cookie:VEXASESSID="));
    EXPECT_TRUE(cookie.substr(0, cookie.find("\r\n")).ends_with(c.cookieEnd)) << cookie;
  }
}

// The failure log's text once it holds `lines` lines (a line may follow its answer).
std::string failureLog(const PageSite& site, std::size_t lines) {
  std::string text;
  for (int tries = 0; tries < 200; ++tries) {
    std::ifstream file(site.home() / "log" / host::kFailureLogName, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(file), {});
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++count;
    if (count >= lines) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return text;
}

TEST(FailureLog, APageThatFailsInsideIsRecordedNotShown) {
  struct Case {
    const char* target;
    const char* body;    // what the client gets, as ever
    const char* reason;  // how the line goes on after the path
    bool whole;          // the reason is all of the rest; false: it begins so
  };
  const Case cases[] = {
      {"/half.vexa", "<p>half", "disk I/O error%0Aat line 2", true},
      {"/odd.vexa", "", "unknown failure", true},
      // A real one: vazur.db is no database.
      {"/viewbooks.vexa", "", "file is not a database", false},
  };
  PageSiteOptions options;
  options.createTables = false;
  options.extraPages = {
      {"/half.vexa",
       [](HttpServer::PageEnv& env) {
         env.print("<p>half");
         throw std::runtime_error("disk I/O error\nat line 2");
       }},
      {"/odd.vexa", [](HttpServer::PageEnv&) { throw 42; }},
  };
  PageSite site(options);
  {
    std::ofstream broken(site.home() / "vazur.db", std::ios::binary);
    broken << std::string(4096, 'x');
  }
  const std::string session = site.session("0000000001", "王五");
  EXPECT_EQ(site.get("/half.vexa", session).body, "<p>half");  // no log folder: nothing written
  EXPECT_FALSE(std::filesystem::exists(site.home() / "log"));
  std::filesystem::create_directory(site.home() / "log");
  std::size_t lines = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Answer answer = site.get(c.target, session);
    EXPECT_EQ(answer.statusLine, testing_support::kOk);
    EXPECT_EQ(answer.body, c.body);
    const std::string log = failureLog(site, ++lines);
    const std::size_t start = log.rfind("\r\n", log.size() - 3);
    const std::string line = log.substr(start == std::string::npos ? 0 : start + 2);
    // "YYYY-MM-DD HH:MM:SS 127.0.0.1 /path reason"
    ASSERT_GT(line.size(), 20u) << log;
    const std::string expected = std::string(" 127.0.0.1 ") + c.target + " " + c.reason;
    if (c.whole) {
      EXPECT_EQ(line.substr(19), expected + "\r\n");
    } else {
      EXPECT_TRUE(line.substr(19).starts_with(expected)) << line;
      EXPECT_EQ(line.find("\r\n"), line.size() - 2) << line;  // one line, whatever the reason
    }
  }
  // The request log has its own file, and its lines stay as they are.
  for (const auto& entry : std::filesystem::directory_iterator(site.home() / "log")) {
    if (entry.path().filename() == host::kFailureLogName) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string requests((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(requests.find("failure"), std::string::npos) << requests;
  }
}

}  // namespace
