// The carried static asset set, through the real application wiring.
#include <gtest/gtest.h>

#include <regex>

#include "Application.h"
#include "TestHost.h"

namespace {

using testing_support::Answer;
using testing_support::TestHost;

// A host serving the application with its carried document root.
struct AppHost {
  AppHost()
      : host([this](HttpServer::Response& response, HttpServer::Request& request) {
          // The application needs host.home(), which exists only once host is constructed, so the
          // first request builds it; call_once makes requests that arrive together wait for that
          // one build.
          std::call_once(made, [&] {
            app = std::make_unique<host::Application>(host.home(),
                                                      [] { return pages::SiteSettings{}; });
          });
          app->dispatch(response, request);
        }) {}
  std::once_flag made;
  std::unique_ptr<host::Application> app;
  // Declared last, so it is constructed after the flag and the pointer its handler uses and
  // destroyed before them.
  TestHost host;
};

const char* const kAssets[] = {
    "/css/login.css",
    "/css/mystyle.css",
    "/help.html",
    "/favicon.ico",
    "/images/bg.jpg",
    "/images/tmbg-white.png",
    "/js/jquery.min.js",
    "/css/pintuer.css",
    "/js/pintuer.js",
    "/js/respond.js",
    "/js/sweetalert.min.js",
    "/css/sweetalert.css",
    "/css/fontawesome-webfont.eot",
    "/css/fontawesome-webfont.svg",
    "/css/fontawesome-webfont.ttf",
    "/css/fontawesome-webfont.woff",
    "/css/fontawesome.otf",
};

TEST(Assets, EveryFileIsServedWithoutASessionAlsoAfterLogout) {
  AppHost h;
  Answer logout = testing_support::parseAnswer(
      h.host.exchange("POST /logout.vexa HTTP/1.1\r\nHost: test\r\nContent-Type: "
                      "application/x-www-form-urlencoded\r\nContent-Length: 0\r\n\r\n"));
  ASSERT_EQ(logout.statusLine, "HTTP/1.1 302 Moved Temporarily");
  // The cookie pair is 43 characters long: 11 for "VEXASESSID=" and 32 for the id.
  std::string cookie = logout.head.substr(logout.head.find("VEXASESSID="), 43);
  for (const char* path : kAssets) {
    SCOPED_TRACE(path);
    // Two rounds per path: no cookie at all, then the cookie of the signed-out session.
    for (const std::string& headers : {std::string(), "Cookie: " + cookie + "\r\n"}) {
      Answer answer = h.host.get(path, headers);
      EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
      EXPECT_GT(answer.body.size(), 100u);
      EXPECT_EQ(answer.header("Content-Length"), std::to_string(answer.body.size()));
    }
  }
}

TEST(Assets, TheIconHelpPageAndLibrariesAreTheRightFiles) {
  AppHost h;
  Answer icon = h.host.get("/favicon.ico");
  // The explicit length 6 keeps the zero bytes; built from the literal alone, the string would end
  // at the first of them and be empty.
  EXPECT_EQ(icon.body.substr(0, 6), std::string("\0\0\1\0\2\0", 6));  // an icon with two images
  Answer help = h.host.get("/help.html");
  EXPECT_TRUE(help.body.starts_with("\xEF\xBB\xBF"));
  EXPECT_NE(help.body.find("<title>记录簿借还系统使用说明</title>"), std::string::npos);
  EXPECT_NE(h.host.get("/js/jquery.min.js").body.find("jQuery JavaScript Library v1.7.2"),
            std::string::npos);
  EXPECT_NE(h.host.get("/js/sweetalert.min.js").body.find("sweetAlert"), std::string::npos);
}

TEST(Assets, EveryFontUrlOfTheStyleSheetIsFound) {
  AppHost h;
  std::string css = h.host.get("/css/pintuer.css").body;
  // Group 1 is the file name, group 2 the suffix from '?' on; a reference without '?' is not
  // matched.
  std::regex url(R"(url\('?(fontawesome-webfont\.[a-z]+)(\?[^')]*)'?\))");
  std::size_t found = 0;
  for (std::sregex_iterator it(css.begin(), css.end(), url), end; it != end; ++it, ++found) {
    std::string target = "/css/" + (*it)[1].str() + (*it)[2].str();
    SCOPED_TRACE(target);
    // The fragment of the SVG reference never reaches the server.
    target = target.substr(0, target.find('#', target.find('?') + 1));
    // For the suffix ?#iefix&v=4.1.0 the cut leaves a bare '?'; without a '#', find gives npos and
    // substr keeps the whole target.
    Answer answer = h.host.get(target);
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(answer.body, h.host.get("/css/" + (*it)[1].str()).body);
  }
  // Without this count the loop would pass unnoticed if the pattern matched nothing.
  EXPECT_EQ(found, 5u);  // eot twice, woff, ttf, svg
  EXPECT_NE(css.find("fontawesome-webfont.eot?#iefix&v=4.1.0"), std::string::npos);
}

}  // namespace
