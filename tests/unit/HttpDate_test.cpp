/*
 * Checks the HTTP date functions in both directions, and the local time text. formatHttpDate
 * writes one fixed form in GMT, while parseHttpDate reads three forms and returns an empty
 * optional for anything else. Two-digit years are resolved against a "now" that the test passes
 * in, so those results do not depend on the clock. The last test changes the time zone of the
 * whole process and puts it back.
 */
#include "HttpServer/HttpDate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "TestPlatform.h"

namespace HttpServer {
namespace {

constexpr std::time_t kExampleTime = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
constexpr std::time_t kNow2024 = 1709618531;     // Tue, 05 Mar 2024 06:02:11 GMT

TEST(HttpDate, FormatsImfFixdateInUtc) {
  struct Case {
    std::time_t t;
    const char* expected;
  };
  // 2000 is a leap year because it divides by 400, which 951782400 pins. The last case is the
  // final second whose year still has four digits.
  const Case cases[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {1, "Thu, 01 Jan 1970 00:00:01 GMT"},
      {kExampleTime, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {kNow2024, "Tue, 05 Mar 2024 06:02:11 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(formatHttpDate(c.t), c.expected);
  }
}

// The text of one second is kept for the next answers of that second: a repeat and a change
// back must still come out right.
TEST(HttpDate, FormatsRepeatedAndAlternatingTimes) {
  // Each round asks for the same second twice, then for the next one; the following round goes
  // back. Text kept for the wrong second would show up at one of these steps.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(formatHttpDate(kExampleTime), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(formatHttpDate(kExampleTime), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(formatHttpDate(kExampleTime + 1), "Sun, 06 Nov 1994 08:49:38 GMT");
  }
}

TEST(HttpDate, ParsesTheThreeForms) {
  struct Case {
    const char* text;
    std::time_t expected;
  };
  // In the form without a comma, a one-digit day is padded with a blank or a zero. Blanks and tabs
  // around the text are ignored.
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", kExampleTime},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kExampleTime},
      {"Sun Nov  6 08:49:37 1994", kExampleTime},
      {"Sun Nov 06 08:49:37 1994", kExampleTime},
      {"  Sun, 06 Nov 1994 08:49:37 GMT\t", kExampleTime},
      {"Tue, 05 Mar 2024 06:02:11 GMT", kNow2024},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Tue, 29 Feb 2000 00:00:00 GMT", 951782400},
      {"Wed, 31 Dec 1969 23:59:59 GMT", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto t = parseHttpDate(c.text);
    // The second before 1970 is the valid time -1, so failure can only be told by the empty
    // optional, not by a value of -1.
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(*t, c.expected);
  }
}

TEST(HttpDate, ReadsTwoDigitYearsWithinFiftyYearsAhead) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Relative to Tue, 05 Mar 2024 06:02:11 GMT: up to 05 Mar 2074 06:02:11 is still ahead.
  const Case cases[] = {
      {"Sunday, 06-Nov-94 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT"},
      {"Monday, 01-Jan-24 00:00:00 GMT", "Mon, 01 Jan 2024 00:00:00 GMT"},
      {"Tuesday, 01-Jan-30 00:00:00 GMT", "Tue, 01 Jan 2030 00:00:00 GMT"},
      {"Monday, 05-Mar-74 06:02:11 GMT", "Mon, 05 Mar 2074 06:02:11 GMT"},
      {"Tuesday, 05-Mar-74 06:02:12 GMT", "Tue, 05 Mar 1974 06:02:12 GMT"},
      {"Wednesday, 01-Jan-70 00:00:00 GMT", "Wed, 01 Jan 2070 00:00:00 GMT"},
      {"Wednesday, 01-Jan-75 00:00:00 GMT", "Wed, 01 Jan 1975 00:00:00 GMT"},
  };
  // Exactly fifty years ahead stays in 2074; one second later the same "74" means 1974. Likewise
  // 70 is 46 years ahead and becomes 2070, but 75 would be 51 ahead and becomes 1975.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto t = parseHttpDate(c.text, kNow2024);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(formatHttpDate(*t), c.expected);
  }
  // Late in a century the next century's low years are near, not a century back.
  const std::time_t late2090s = 4070908800;  // Sat, 01 Jan 2099 00:00:00 GMT
  // Read as 2005 the date would lie 94 years back; 2105 is only six years ahead.
  const auto t = parseHttpDate("Thursday, 01-Jan-05 00:00:00 GMT", late2090s);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(formatHttpDate(*t), "Thu, 01 Jan 2105 00:00:00 GMT");
  // Fifty years back is the same year number as fifty ahead, minus a century: the instant
  // decides, not the year.
  const std::time_t late2084 = 3623875200;  // Wed, 01 Nov 2084 00:00:00 GMT
  // The limit here is 1 Nov 2134 00:00:00. The first two dates do not pass it and stay in 2134;
  // the third is one second beyond and drops to 2034.
  const std::pair<const char*, const char*> edges[] = {
      {"Saturday, 06-Feb-34 08:49:37 GMT", "Sat, 06 Feb 2134 08:49:37 GMT"},
      {"Monday, 01-Nov-34 00:00:00 GMT", "Mon, 01 Nov 2134 00:00:00 GMT"},
      {"Wednesday, 01-Nov-34 00:00:01 GMT", "Wed, 01 Nov 2034 00:00:01 GMT"},
  };
  for (const auto& [text, expected] : edges) {
    SCOPED_TRACE(text);
    const auto edge = parseHttpDate(text, late2084);
    ASSERT_TRUE(edge.has_value());
    EXPECT_EQ(formatHttpDate(*edge), expected);
  }
}

TEST(HttpDate, RefusesUnreadableText) {
  // Day and month names are case-sensitive, and each form takes only its own year width:
  // "06-Nov-1994" and "06 Nov 94" both fail. Days are checked against the month and year, so 29
  // Feb 1900 is refused. "Sun Nov 6" fails because the day must fill two columns.
  const char* cases[] = {
      "",
      "yesterday",
      "Sun, 06 Nov 1994 08:49:37",
      "Sun, 06 Nov 1994 08:49:37 UTC",
      "Sun, 6 Nov 1994 08:49:37 GMT",
      "Sun,06 Nov 1994 08:49:37 GMT",
      "sun, 06 nov 1994 08:49:37 GMT",
      "Sun, 06 Nov 94 08:49:37 GMT",
      "Sun, 06 Foo 1994 08:49:37 GMT",
      "Sun, 32 Jan 1994 08:49:37 GMT",
      "Sun, 00 Jan 1994 08:49:37 GMT",
      "Sun, 29 Feb 1900 08:49:37 GMT",
      "Sun, 31 Apr 1994 08:49:37 GMT",
      "Sun, 06 Nov 1994 24:00:00 GMT",
      "Sun, 06 Nov 1994 08:60:00 GMT",
      "Sun, 06 Nov 1994 08:49:61 GMT",
      "Sun, 06 Nov 1994 8:49:37 GMT",
      "Sun, 06 Nov 1994 08:49:37 GMT junk",
      "Sun, 06-Nov-94 08:49:37 GMT",
      "Sunday, 06-Nov-1994 08:49:37 GMT",
      "Sun Nov 6 08:49:37 1994",
      "Sun Nov  6 08:49:37 94",
      "Sun Nov 31 08:49:37 1994",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseHttpDate(text).has_value());
  }
}

TEST(HttpDate, FormatsLocalTime) {
  struct Case {
    const char* zone;
    std::time_t t;
    const char* expected;
  };
  // POSIX zone strings count hours west of Greenwich, so "CST-8" is eight hours ahead and 06:02
  // becomes 14:02. "EST5" is five behind, which takes time 0 back into 1969.
  const Case cases[] = {
      {"UTC0", kNow2024, "2024-03-05 06:02:11"},
      {"CST-8", kNow2024, "2024-03-05 14:02:11"},
      {"EST5", 0, "1969-12-31 19:00:00"},
  };
  const char* saved = std::getenv("TZ");
  // The value is copied because changing TZ may invalidate the pointer from getenv.
  const std::string savedZone = saved ? saved : "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    testing_support::setTimeZone(c.zone);
    // EXPECT and not ASSERT: a failure must not leave the test before the zone is restored below.
    EXPECT_EQ(formatLocalDateTime(c.t), c.expected);
  }
  testing_support::setTimeZone(saved ? savedZone.c_str() : nullptr);
}

}  // namespace
}  // namespace HttpServer
