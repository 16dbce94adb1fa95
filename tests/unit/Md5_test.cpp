/*
 * Checks md5Hex against the RFC 1321 digests, written as 32 upper-case hex digits, and checks that
 * the length of the view, not a NUL in the data, decides how much is hashed.
 */
#include "HttpServer/Md5.h"

#include <gtest/gtest.h>

namespace HttpServer {
namespace {

TEST(Md5, MatchesTheRfc1321TestSuite) {
  struct Case {
    std::string_view data;
    const char* expected;
  };
  const Case cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"1234567890123456789012345678901234567890"
       "1234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(md5Hex(c.data), c.expected);
  }
}

TEST(Md5, HashesBytesPastNul) {
  // The length 3 is passed because a view made from the bare literal would end at the NUL and hold
  // just "a", which would make both inputs here equal.
  EXPECT_NE(md5Hex(std::string_view("a\0b", 3)), md5Hex("a"));
  EXPECT_EQ(md5Hex(std::string_view("a\0b", 3)), "70350F6027BCE3713F6B76473084309B");
}

}  // namespace
}  // namespace HttpServer
