/*
 * Drives a Response over one end of a local socket pair and compares the bytes that arrive at the
 * other. A test calls request() if it needs a special target, Host or method, then response(),
 * then the calls under test, and at last wire(), which finishes the response and reads everything.
 * Status, headers and cookies have to be set before the first body write, because that write
 * settles the head. Calls that end a page do so by throwing PageEnd, which the tests expect
 * explicitly.
 */
#include "HttpServer/Response.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "HttpServer/Request.h"
#include "HttpServer/net/Socket.h"

namespace HttpServer {
namespace {

// A response whose connection is one end of a socket pair; `wire()` reads the other end.
class ResponseTest : public ::testing::Test {
 protected:
  // A socket pair needs no port and no network. One end goes to the Socket used by the response;
  // the client end stays a bare descriptor that TearDown closes.
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    server_ = net::Socket(fds[0]);
    client_ = fds[1];
  }
  void TearDown() override { ::close(client_); }

  Request& request(const std::string& target = "/dir/page.vexa",
                   const std::string& block = "Host: h.example:8080",
                   const std::string& method = "GET") {
    request_.emplace(ConnectionInfo{"10.0.0.5", "10.0.0.9", 4000, "/srv/"},
                     *splitRequestLine(method + " " + target + " HTTP/1.1"));
    request_->parseHeaderBlock(block);
    // Parsing would have made a random id for a request without a session cookie. Overwriting it
    // afterwards lets kSessionLine be a literal.
    request_->sessionId = "0123456789ABCDEF0123456789ABCDEF";
    return *request_;
  }
  // Makes the default request if the test made none. The fixed Date replaces the current time so
  // that a whole head can be compared.
  Response& response() {
    if (!request_) request();
    response_.emplace(*request_, server_);
    response_->headers["Date"] = "Tue, 05 Mar 2024 06:02:11 GMT";
    return *response_;
  }
  // Finishes the response and returns every byte the client received.
  std::string wire() {
    // The read loop ends only when the server side is closed, so closing comes first; with true it
    // doesn't throw. Nothing reads while the response is being written, so a test's output has to
    // fit into the socket's buffer.
    response_->close(true);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(client_, buffer, sizeof buffer)) > 0) out.append(buffer, n);
    return out;
  }

  // Members are destroyed in reverse order, so the response goes before the request and socket it
  // was built on.
  net::Socket server_;
  int client_ = -1;
  std::optional<Request> request_;
  std::optional<Response> response_;
};

// Compared byte for byte: there is no space after the colon, and the id is the one that request()
// sets.
constexpr const char* kSessionLine =
    "Set-Cookie:VEXASESSID=0123456789ABCDEF0123456789ABCDEF; path=/; HttpOnly; SameSite=Lax\r\n";

// Fixes the order of the head: status, type, connection, other headers, cookies, blank line. No
// Content-Length is sent here, so the client recognises the end of the body by the closed
// connection.
TEST_F(ResponseTest, WritesTheHeadByteForByte) {
  Response& r = response();
  r.write("hello");
  EXPECT_EQ(wire(), std::string("HTTP/1.1 200 OK\r\n"
                                "Content-Type: text/html; charset=UTF-8\r\n"
                                "Connection: close\r\n"
                                "Date: Tue, 05 Mar 2024 06:02:11 GMT\r\n"
                                "X-Content-Type-Options: nosniff\r\n") +
                        kSessionLine + "\r\nhello");
}

TEST_F(ResponseTest, UsesTheNumericStatusTypeAndCharset) {
  Response& r = response();
  r.setStatus(404);
  r.contentType = "image/png";
  // The first 64 bytes are the status line with 24 and the type line with 40, line ends included.
  // The charset is added to every type, even to an image.
  EXPECT_EQ(wire().substr(0, 64),
            "HTTP/1.1 404 Not Found\r\nContent-Type: image/png; charset=UTF-8\r\n");
  EXPECT_EQ(r.status, "404 Not Found");
}

// An absent value ends only the call it is passed to: "three" is dropped, but the next write goes
// out as usual.
TEST_F(ResponseTest, StopsWritingAtTheFirstAbsentValue) {
  Response& r = response();
  std::optional<std::string> absent;
  r.write("one", absent, "three");
  // Numbers and booleans are written as text and JSON in compact form. Its keys come out sorted,
  // since nlohmann::json keeps objects in key order.
  r.write(1.5, " ", 42, " ", true, " ", nlohmann::json{{"b", 1}, {"a", "x"}});
  std::string out = wire();
  EXPECT_EQ(out.substr(out.find("\r\n\r\n") + 4), "one1.5 42 true {\"a\":\"x\",\"b\":1}");
}

// Names and values are percent-encoded, and the domain is the Host without its port. An empty or
// missing value turns into a deletion: the text "deleted" with an expiry date in the past.
TEST_F(ResponseTest, WritesCookieLines) {
  Response& r = response();
  Cookie record;
  record.value = "v 1";
  record.record = true;
  record.maxAge = 60;
  Cookie dated = record;
  // This is Tue, 05 Mar 2024 06:02:11 GMT in Unix seconds. The copy still has maxAge 60, but once
  // expires is set the line carries no max-age.
  dated.expires = 1709618531;
  dated.httpOnly = true;
  Cookie noValue;
  noValue.record = true;
  r.cookies["rec"] = record;
  r.cookies["dat"] = dated;
  r.cookies["gone"] = Cookie::plain("");
  r.cookies["none"] = noValue;
  r.cookies["pl ain"] = Cookie::plain("a/b");
  std::string out = wire();
  const char* lines[] = {
      "Set-Cookie:rec=v%201; max-age=60; domain=h.example; path=/\r\n",
      "Set-Cookie:dat=v%201; expires=Tue, 05 Mar 2024 06:02:11 GMT; domain=h.example; path=/; "
      "HttpOnly\r\n",
      "Set-Cookie:gone=deleted; expires=Thu, 01 Jan 1970 00:00:01 GMT\r\n",
      "Set-Cookie:none=deleted; expires=Thu, 01 Jan 1970 00:00:01 GMT\r\n",
      "Set-Cookie:pl%20ain=a%2Fb; domain=h.example; path=/\r\n",
      kSessionLine,
  };
  for (const char* line : lines) EXPECT_NE(out.find(line), std::string::npos) << line;
}

TEST_F(ResponseTest, RedirectResolvesAgainstThePageAndEndsIt) {
  struct Case {
    const char* path;
    const char* target;
    const char* location;
  };
  const Case cases[] = {
      {"/logout.vexa", "login.vexa", "http://h.example:8080/login.vexa"},
      {"/", "login.vexa", "http://h.example:8080/login.vexa"},
      {"/dir/page.vexa", "../x.vexa?a=1", "http://h.example:8080/x.vexa?a=1"},
      {"/a", "https://other/x", "https://other/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    SetUp();
    request(c.path);
    Response& r = response();
    EXPECT_THROW(r.redirect(c.target), PageEnd);
    std::string out = wire();
    EXPECT_TRUE(out.starts_with("HTTP/1.1 302 Moved Temporarily\r\n"));
    EXPECT_NE(out.find(std::string("Location: ") + c.location + "\r\n"), std::string::npos);
    EXPECT_TRUE(out.ends_with("\r\n\r\n"));
    TearDown();
  }
}

// A single value makes error() final: it is written with status 500 and PageEnd is thrown. JSON is
// indented by four spaces with CRLF line ends and no space after the colon.
TEST_F(ResponseTest, ErrorWritesPrettyJsonWith500AndEndsThePage) {
  Response& r = response();
  EXPECT_THROW(r.error(nlohmann::json{{"result", "error"}}), PageEnd);
  std::string out = wire();
  EXPECT_TRUE(out.starts_with("HTTP/1.1 500 Internal Server Error\r\n"));
  EXPECT_TRUE(out.ends_with("\r\n\r\n{\r\n    \"result\":\"error\"\r\n}"));
}

// Passing further values selects the form that writes them all and returns, so the page can go on
// writing.
TEST_F(ResponseTest, ErrorWithMoreValuesGoesOn) {
  Response& r = response();
  r.error(std::string("bad"), " and more");
  r.write("!");
  EXPECT_TRUE(wire().ends_with("\r\n\r\nbad and more!"));
  EXPECT_EQ(r.status, "500 Internal Server Error");
}

TEST_F(ResponseTest, ErrorAfterTheHeadKeepsTheStatusLine) {
  Response& r = response();
  r.write("partial ");
  r.error(std::string("oops"), "");
  std::string out = wire();
  EXPECT_TRUE(out.starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(out.ends_with("partial oops"));
  EXPECT_EQ(r.status, "500 Internal Server Error");
}

// Without a handler in customErrors the status text itself is the page.
TEST_F(ResponseTest, ErrorStatusWritesItsTextAsTheBody) {
  Response& r = response();
  EXPECT_THROW(r.errorStatus(404), PageEnd);
  std::string out = wire();
  EXPECT_TRUE(
      out.starts_with("HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=UTF-8\r\n"));
  EXPECT_TRUE(out.ends_with("\r\n\r\n404 Not Found"));
}

// A 304 and any answer to HEAD are a head alone; a 304 has no type of its own.
TEST_F(ResponseTest, NotModifiedHasNoBodyAndNoType) {
  Response& r = response();
  // Set only to show that a 304 drops it: Connection follows the status line directly.
  r.contentType = "text/css";
  EXPECT_THROW(r.errorStatus(304), PageEnd);
  std::string out = wire();
  EXPECT_TRUE(out.starts_with("HTTP/1.1 304 Not Modified\r\nConnection: close\r\n")) << out;
  EXPECT_TRUE(out.ends_with(kSessionLine + std::string("\r\n"))) << out;
}

TEST_F(ResponseTest, HeadAnswersHaveTheHeadOfGetOnly) {
  request("/a.vexa", "Host: h.example", "HEAD");
  Response& r = response();
  // The length is that of the 11 bytes written below. HEAD drops those bytes but must keep the
  // header, as it describes what GET would send.
  r.headers["Content-Length"] = "11";
  r.write("<p>page</p>");
  std::string out = wire();
  EXPECT_TRUE(out.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\n"))
      << out;
  EXPECT_NE(out.find("\r\nContent-Length: 11\r\n"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with(kSessionLine + std::string("\r\n"))) << out;
}

// The handler writes in place of the status text, and errorStatus still ends the page once it has
// run.
TEST_F(ResponseTest, CustomErrorHandlerReplacesTheBody) {
  Response& r = response();
  r.customErrors[404] = [&r] { r.write("custom"); };
  EXPECT_THROW(r.errorStatus(404), PageEnd);
  EXPECT_TRUE(wire().ends_with("\r\n\r\ncustom"));
}

// close(true) may be repeated and stays silent, whereas close() throws PageEnd even on a finished
// response. A write after the end is dropped without an error, so only "a" arrives.
TEST_F(ResponseTest, CloseFinishesOnceAndIgnoresLaterWrites) {
  Response& r = response();
  r.write("a");
  EXPECT_NO_THROW(r.close(true));
  EXPECT_NO_THROW(r.close(true));
  EXPECT_THROW(r.close(), PageEnd);
  r.write("b");
  EXPECT_TRUE(r.ended());
  EXPECT_TRUE(wire().ends_with("\r\n\r\na"));
}

// With no write to trigger it, the head is sent by the close.
TEST_F(ResponseTest, AnEmptyPageIs200WithAnEmptyBody) {
  response();
  std::string out = wire();
  EXPECT_TRUE(out.starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(out.ends_with(std::string(kSessionLine) + "\r\n"));
}

TEST_F(ResponseTest, RefusesHeadLinesThatHoldControlBytes) {
  // A bare newline doesn't end a header line here, so it remains part of the Host value and would
  // reach each head line built from it.
  request("/p", "Host: h.example\nX-Evil: from-host");
  Response& r = response();
  r.headers["X-Tab"] = "a\tb";
  // A line holding CR or LF is left out whole instead of being repaired, and the other lines still
  // go out. Tab is allowed.
  r.headers["X-Bad"] = "a\r\nX-Evil: from-header";
  r.cookies["c"] = Cookie::plain("v");  // its domain comes from the host
  std::string out = wire();
  EXPECT_NE(out.find("\r\nX-Tab: a\tb\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("X-Bad"), std::string::npos) << out;
  EXPECT_EQ(out.find("X-Evil"), std::string::npos) << out;
  EXPECT_EQ(out.find("Set-Cookie:c="), std::string::npos) << out;
  // The session cookie names no domain, so the host cannot spoil it.
  EXPECT_NE(out.find(kSessionLine), std::string::npos) << out;
  EXPECT_TRUE(out.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\n"));
  EXPECT_TRUE(out.ends_with("\r\n\r\n"));
}

}  // namespace
}  // namespace HttpServer
