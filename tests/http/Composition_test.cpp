// Page tests run on the program's own composition: the host's guard, the same-origin check and
// the proxy headers stand in front of the pages as they do in the service.
#include <gtest/gtest.h>

#include <string>

#include "PageSite.h"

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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    PageSiteOptions options;
    options.extraIni = c.ini;
    PageSite site(options);
    Answer answer = parseAnswer(testing_support::exchange(
        site.port(),
        "GET /index.vexa HTTP/1.1\r\nHost: test\r\nX-Forwarded-Proto: https\r\n"
        "X-Forwarded-Host: desk.example.org\r\n\r\n"));
    EXPECT_EQ(answer.statusLine, testing_support::kFound);
    EXPECT_TRUE(answer.header("Location")
                    .starts_with(*c.ini ? "https://desk.example.org/" : "http://test/"))
        << answer.header("Location");
    const std::string cookie = answer.head.substr(answer.head.find("Set-Cookie:VEXASESSID="));
    EXPECT_TRUE(cookie.substr(0, cookie.find("\r\n")).ends_with(c.cookieEnd)) << cookie;
  }
}

}  // namespace
