// Nothing a request brings can add a line to the head of its answer: not through the redirect
// target, the host, the protocol text or the session cookie.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpServer/Request.h"
#include "HttpServer/Response.h"
#include "TestServer.h"

namespace {

using HttpServer::Request;
using HttpServer::Response;
using testing_support::exchange;
using testing_support::parseAnswer;
using testing_support::TestServer;

// The lines of `raw` up to the first empty one, cut at every LF as lenient clients do.
std::vector<std::string> headLines(const std::string& raw) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < raw.size()) {
    std::size_t end = raw.find('\n', pos);
    // A last line without an LF still counts, so an answer that breaks off is examined to its end.
    if (end == std::string::npos) end = raw.size();
    std::string line = raw.substr(pos, end - pos);
    // Without its CR the blank line of a CRLF answer becomes empty and ends the loop, so body text
    // is not taken for a header.
    if (line.ends_with('\r')) line.pop_back();
    if (line.empty()) break;
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

TEST(HeadSafety, NoRequestByteStartsAHeaderLineOfItsOwn) {
  // The relative target makes the server build Location from the request's path and host, which
  // carries the bytes under test into the head.
  TestServer server([](Response& response, Request&) { response.redirect("login.vexa"); });
  struct Case {
    const char* label;
    std::string request;
  };
  const Case cases[] = {
      {"path", "GET /x%0d%0aSet-Cookie:%20pwned=1/..%5Cindex.vexa HTTP/1.1\r\nHost: t\r\n\r\n"},
      {"path, bare LF", "GET /x%0aSet-Cookie:%20pwned=1/index.vexa HTTP/1.1\r\nHost: t\r\n\r\n"},
      {"host", "GET /index.vexa HTTP/1.1\r\nHost: t\nSet-Cookie: pwned=1\r\n\r\n"},
      {"protocol", "GET /index.vexa HTTP/1.1\nSet-Cookie: pwned=1\r\nHost: t\r\n\r\n"},
      {"cookie",
       "GET /index.vexa HTTP/1.1\r\nHost: t\r\n"
       "Cookie: VEXASESSID=abc%0d%0aSet-Cookie:%20pwned=1\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string raw = exchange(server.port(), c.request);
    for (const std::string& line : headLines(raw)) {
      // The injected text may still stand inside a line, as it does in Location; what must not
      // happen is a line that begins with it.
      EXPECT_FALSE(line.starts_with("Set-Cookie: pwned")) << raw;
    }
  }
}

TEST(HeadSafety, RedirectTargetsCarryControlBytesPercentEncoded) {
  TestServer server([](Response& response, Request&) { response.redirect("login.vexa"); });
  auto answer = parseAnswer(
      exchange(server.port(),
               "GET /x%0d%0aSet-Cookie:%20pwned=1/..%5Cindex.vexa HTTP/1.1\r\nHost: t\r\n\r\n"));
  EXPECT_EQ(answer.statusLine, "HTTP/1.1 302 Moved Temporarily");
  // The part after the last slash, ..\index.vexa once %5C is decoded, gives way to login.vexa. CR
  // and LF come back as %0D%0A, while the decoded space stays a space.
  EXPECT_EQ(answer.header("Location"), "http://t/x%0D%0ASet-Cookie: pwned=1/login.vexa");
}

TEST(HeadSafety, ASessionCookieNotOfTheIssuedFormGetsANewId) {
  TestServer server(
      [](Response& response, Request& request) { response.write(request.sessionId); });
  const std::string issued = "0123456789ABCDEF0123456789abcdef";
  struct Case {
    std::string cookie;
    bool kept;
  };
  // The kept form is 32 hex digits in either case; 33 digits, 3 digits, or 32 characters ending in
  // g each bring a new id.
  const Case cases[] = {
      {issued, true},        {"abc%0d%0aX-Evil:%20from-cookie", false}, {"ABC", false},
      {issued + "0", false}, {issued.substr(1) + "g", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cookie);
    auto answer = parseAnswer(exchange(
        server.port(), "GET / HTTP/1.1\r\nHost: t\r\nCookie: VEXASESSID=" + c.cookie + "\r\n\r\n"));
    if (c.kept) {
      EXPECT_EQ(answer.body, c.cookie);
    } else {
      // An echoed cookie cannot pass these two checks: each rejected value has another length or
      // contains a g.
      EXPECT_EQ(answer.body.size(), 32u);
      EXPECT_EQ(answer.body.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    }
    EXPECT_EQ(answer.head.find("X-Evil"), std::string::npos);
  }
}

}  // namespace
