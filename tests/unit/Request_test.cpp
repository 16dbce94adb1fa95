/*
 * Checks how the text of an HTTP request becomes a Request. splitRequestLine cuts the first line
 * into three parts, the constructor joins them with the connection's addresses, and
 * parseHeaderBlock then derives the environment, path, query, cookies and session id. The parse
 * helper runs these steps in that order on a fixed connection, so expected values can be literals.
 * The last test calls newSessionId directly from two threads.
 */
#include "HttpServer/Request.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace HttpServer {
namespace {

ConnectionInfo connection() { return {"10.0.0.5", "10.0.0.9", 50123, "/srv/rb/"}; }

// The line must be one that splitRequestLine accepts, because its optional is dereferenced without
// a check. Refused lines are tested on splitRequestLine itself.
Request parse(const std::string& line, const std::string& block) {
  Request request(connection(), *splitRequestLine(line));
  request.parseHeaderBlock(block);
  return request;
}

// Runs of blanks or tabs end the method and the target; whatever follows is the protocol, extra
// words included. The protocol has to begin with upper-case HTTP/, while the method keeps the case
// it came in. A newline or another control byte refuses the whole line, with tab as the exception.
TEST(RequestLine, SplitsIntoThreePartsOrRefuses) {
  struct Case {
    const char* line;
    bool ok;
    const char* method;
    const char* target;
    const char* protocol;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1", true, "GET", "/", "HTTP/1.1"},
      {"post   /a?b=1\tHTTP/1.0", true, "post", "/a?b=1", "HTTP/1.0"},
      {"GET /x HTTP/1.1 extra words", true, "GET", "/x", "HTTP/1.1 extra words"},
      {"GET /", false, "", "", ""},
      {"GET / FTP/1.0", false, "", "", ""},
      {"GET / http/1.1", false, "", "", ""},
      {"GET / HTTP/1.1\nSet-Cookie: x=1", false, "", "", ""},
      {"GET / HTTP/1.1 \x7f", false, "", "", ""},
      {"GET / HTTP/1.1\textra", true, "GET", "/", "HTTP/1.1\textra"},
      {"", false, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto parts = splitRequestLine(c.line);
    // ASSERT leaves the test at a mismatch, so the code below doesn't dereference an empty
    // optional.
    ASSERT_EQ(parts.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(parts->method, c.method);
    EXPECT_EQ(parts->target, c.target);
    EXPECT_EQ(parts->protocol, c.protocol);
  }
}

// The names are compared as a sequence, so a reordered assignment fails too. Entries made from
// headers follow those of the connection and request line; URL comes after them because it is
// built from the Host header.
TEST(Request, SetsTheEnvironmentInOrder) {
  Request r =
      parse("GET /viewbooks.vexa?page=2&x=a%20b HTTP/1.1",
            "Host: example:8080\r\nX-Forwarded-For:  10.0.0.1 \r\nContent-Type: text/plain");
  std::vector<std::string> names;
  for (const auto& [name, value] : r.environ) names.push_back(name);
  const std::vector<std::string> expected = {
      "SERVER_NAME",          "SERVER_PORT",       "REMOTE_ADDR",
      "REMOTE_PORT",          "REMOTE_HOST",       "REQUEST_METHOD",
      "REQUEST_URI",          "SERVER_PROTOCOL",   "SERVER_SOFTWARE",
      "GATEWAY_INTERFACE",    "DOCUMENT_ROOT",     "HTTPS",
      "QUERY_STRING",         "PATH_INFO",         "PATH_TRANSLATED",
      "SCRIPT_NAME",          "SCRIPT_FILENAME",   "HTTP_HOST",
      "HTTP_X_FORWARDED_FOR", "HTTP_CONTENT_TYPE", "URL",
      "CONTENT_TYPE"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(*r.env("SERVER_NAME"), "10.0.0.5");
  // The port is 80 although Host names 8080; only url and host carry the port from the header.
  EXPECT_EQ(*r.env("SERVER_PORT"), "80");
  EXPECT_EQ(*r.env("REMOTE_PORT"), "50123");
  EXPECT_EQ(*r.env("REMOTE_HOST"), "10.0.0.9");
  EXPECT_EQ(*r.env("SERVER_SOFTWARE"), "vexa server/1.0");
  EXPECT_EQ(*r.env("GATEWAY_INTERFACE"), "VEXA CGI/1.1");
  // The root ends in a slash and the path begins with one, yet the joined name has a single slash.
  EXPECT_EQ(*r.env("PATH_TRANSLATED"), "/srv/rb/viewbooks.vexa");
  EXPECT_EQ(*r.env("HTTP_X_FORWARDED_FOR"), "10.0.0.1");
  EXPECT_EQ(r.headers.at("x-forwarded-for"), "10.0.0.1");
  EXPECT_EQ(r.path, "/viewbooks.vexa");
  EXPECT_EQ(r.uri, "/viewbooks.vexa?page=2&x=a%20b");
  EXPECT_EQ(r.url, "http://example:8080/viewbooks.vexa");
  EXPECT_EQ(r.get.at("page"), "2");
  EXPECT_EQ(r.get.at("x"), "a b");
  EXPECT_EQ(r.host, "example:8080");
  EXPECT_EQ(r.contentType, "text/plain");
  EXPECT_FALSE(r.contentLength);
  EXPECT_FALSE(r.post);
}

// Only the first question mark starts the query, so q keeps the value 1?2. A target without a
// leading slash gets one. In path, escapes are decoded, a plus becomes a space and a backslash a
// slash, while uri keeps the text as sent. A missing or empty Host falls back to the server's
// address, and a parameter sent as CID is found as cid.
TEST(Request, DerivesPathQueryAndHost) {
  struct Case {
    const char* target;
    const char* block;
    const char* path;
    const char* uri;
    const char* host;
    const char* query;  // "name=value" expected in get, or ""
  };
  const Case cases[] = {
      {"/a?q=1?2", "", "/a", "/a?q=1?2", "10.0.0.5", "q=1?2"},
      {"login.vexa", "Host: h", "/login.vexa", "/login.vexa", "h", ""},
      {"/a+b%2Fc\\d", "Host:", "/a b/c/d", "/a+b%2Fc\\d", "10.0.0.5", ""},
      {"/x?CID=0012", "", "/x", "/x?CID=0012", "10.0.0.5", "cid=0012"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Request r = parse(std::string("GET ") + c.target + " HTTP/1.1", c.block);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.uri, c.uri);
    EXPECT_EQ(r.host, c.host);
    EXPECT_FALSE(r.badPath);
    std::string q = c.query;
    if (!q.empty()) {
      std::string name = q.substr(0, q.find('='));
      EXPECT_EQ(r.query(name), q.substr(q.find('=') + 1));
    }
  }
}

TEST(Request, MarksAMalformedPathEscape) {
  // Since zz is not a pair of hex digits the path can't be decoded. Parsing still returns normally
  // and leaves the refusal to whoever reads badPath.
  Request r = parse("GET /a%zz HTTP/1.1", "");
  EXPECT_TRUE(r.badPath);
}

TEST(Request, ReadsCookiesAndTheSessionId) {
  const std::string id = "0123456789abcdef0123456789ABCDEF";
  // The cookie name is matched without regard to case and the id is kept as sent, lower-case
  // digits included. Blanks after the semicolon are skipped and %41 is decoded to A.
  Request r = parse("GET / HTTP/1.1", "Cookie: a=1\r\nCookie: VexaSessId=" + id + ";  other=%41");
  EXPECT_EQ(r.sessionId, id);
  EXPECT_EQ(r.cookies.at("other"), "A");
  EXPECT_FALSE(r.cookies.count("a"));  // the later cookie header wins

  // An id that is empty, too short or not hexadecimal is replaced by a new one. The last value
  // decodes to a line break; kept, it could split the Set-Cookie line that carries the id back.
  for (const char* cookie : {"vexasessid=", "vexasessid=ABC", "vexasessid=a%0D%0AX: 1"}) {
    SCOPED_TRACE(cookie);
    Request fresh = parse("GET / HTTP/1.1", std::string("Cookie: ") + cookie);
    EXPECT_EQ(fresh.sessionId.size(), 32u);
    EXPECT_EQ(fresh.sessionId.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_NE(fresh.sessionId, parse("GET / HTTP/1.1", "").sessionId);
  }
}

// Presence decides, not content: a is empty in the query string and still hides the form's value.
// Setting post by hand spares the test a body to read.
TEST(Request, QueryPrefersTheQueryStringThenTheForm) {
  Request r = parse("POST /p?a=&b=x HTTP/1.1", "");
  r.post = ParamTable{{"a", "form"}, {"c", "3"}};
  EXPECT_EQ(r.query("a"), "");
  EXPECT_EQ(r.query("b"), "x");
  EXPECT_EQ(r.query("c"), "3");
  EXPECT_FALSE(r.query("d"));
}

TEST(Request, HasNoBodyWithoutALength) {
  Request r = parse("POST / HTTP/1.1", "Content-Type: application/x-www-form-urlencoded");
  EXPECT_FALSE(r.postData());
}

// Random bytes are fetched for several ids at once; no id may repeat, within one thread or
// across threads.
TEST(Request, SessionIdsAreWellFormedAndNeverRepeat) {
  constexpr int kIdsPerThread = 100;  // several refills of the random bytes
  std::vector<std::string> first, second;
  // Each thread fills its own vector, so no lock is needed; the join below must come before second
  // is read.
  std::thread other([&second] {
    for (int i = 0; i < kIdsPerThread; ++i) second.push_back(newSessionId());
  });
  for (int i = 0; i < kIdsPerThread; ++i) first.push_back(newSessionId());
  other.join();
  std::set<std::string> seen;
  for (const auto* ids : {&first, &second}) {
    for (const std::string& id : *ids) {
      EXPECT_TRUE(isSessionId(id)) << id;
      // insert reports false for a value the set already holds, which catches a repeat within one
      // thread as well as between the two.
      EXPECT_TRUE(seen.insert(id).second) << id;
    }
  }
}

}  // namespace
}  // namespace HttpServer
