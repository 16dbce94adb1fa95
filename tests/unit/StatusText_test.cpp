/*
 * Pins the exact text statusText builds from a status code: the number, one space, then a phrase.
 * Known codes have their own phrase, and other integers share a fallback. Both tests compare the
 * whole string, so a change in wording, capitals or punctuation fails them.
 */
#include "HttpServer/StatusText.h"

#include <gtest/gtest.h>

namespace HttpServer {
namespace {

TEST(StatusText, WritesCodeAndPhrase) {
  struct Case {
    int code;
    const char* expected;
  };
  // Several phrases differ from the wording in current HTTP standards, such as "Moved Temporarily"
  // for 302 and "Redirect Keep Verb" for 307. They are expected exactly as written, so replacing
  // them with the standard names breaks this test.
  const Case cases[] = {
      {100, "100 Continue"},
      {101, "101 Switching Protocols"},
      {200, "200 OK"},
      {201, "201 Created"},
      {202, "202 Accepted"},
      {203, "203 Non-Authoritative Information"},
      {204, "204 No Content"},
      {205, "205 Reset Content"},
      {206, "206 Partial Content"},
      {300, "300 Multiple Choices"},
      {301, "301 Moved Permanently"},
      {302, "302 Moved Temporarily"},
      {303, "303 See Other"},
      {304, "304 Not Modified"},
      {305, "305 Use Proxy"},
      {307, "307 Redirect Keep Verb"},
      {400, "400 Bad Request"},
      {401, "401 Unauthorized"},
      {402, "402 Payment Required"},
      {403, "403 Forbidden"},
      {404, "404 Not Found"},
      {405, "405 Method Not Allowed"},
      {406, "406 Not Acceptable"},
      {407, "407 Proxy Authentication Required"},
      {408, "408 Request Timed-Out"},
      {409, "409 Conflict"},
      {410, "410 Gone"},
      {411, "411 Length Required"},
      {412, "412 Precondition Failed"},
      {413, "413 Request Entity Too Large"},
      {414, "414 Request, URI Too Large"},
      {415, "415 Unsupported Media Type"},
      {416, "416 Requested Range not satisfiable"},
      {417, "417 Expectation failed"},
      {451, "451 Unavailable For Legal Reason"},
      {500, "500 Internal Server Error"},
      {501, "501 Not Implemented"},
      {502, "502 Bad Gateway"},
      {503, "503 Server Unavailable"},
      {504, "504 Gateway Timed-Out"},
      {505, "505 HTTP Version not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(statusText(c.code), c.expected);
  }
}

TEST(StatusText, NamesUnknownCodes) {
  struct Case {
    int code;
    const char* expected;
  };
  // 306 sits in a gap between two known codes, so a lookup must not assume that a class is
  // contiguous. Zero and negative numbers are not rejected either: the value is printed with its
  // sign, as in "-1 Unknown Status".
  const Case cases[] = {
      {306, "306 Unknown Status"}, {418, "418 Unknown Status"}, {599, "599 Unknown Status"},
      {0, "0 Unknown Status"},     {-1, "-1 Unknown Status"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(statusText(c.code), c.expected);
  }
}

}  // namespace
}  // namespace HttpServer
