/*
 * Covers the low-level text helpers: case folding, prefix tests, trimming and UTF-8 decoding. The
 * first three treat text as bytes and give meaning only to ASCII, while the decoder checks whole
 * sequences and reports how far it moved.
 */
#include "HttpServer/Text.h"

#include <gtest/gtest.h>

namespace HttpServer {
namespace {

TEST(Text, FoldsAsciiCaseOnly) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"VexaSessID", "vexasessid", true},
      {"Content-Type", "content-type", true},
      {"", "", true},
      {"abc", "abd", false},
      {"abc", "ab", false},
      {"\xc3\x84", "\xc3\xa4", false},  // Ä and ä: not ASCII, not folded
      {"[", "{", false},                // differ by 0x20 but are not letters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + std::string(c.b));
    EXPECT_EQ(iequals(c.a, c.b), c.equal);
    // Folding both sides must give the same verdict as iequals, so the two functions cannot drift
    // apart.
    EXPECT_EQ(toLowerAscii(c.a) == toLowerAscii(c.b), c.equal);
  }
  // "@" and "[" lie directly before "A" and after "Z", which catches a range check that is off by
  // one.
  EXPECT_EQ(toLowerAscii("AbC-Z@[\xc3\x84"), "abc-z@[\xc3\x84");
}

TEST(Text, ComparesPrefixesIgnoringCase) {
  struct Case {
    std::string_view text, prefix;
    bool expected;
  };
  const Case cases[] = {
      {"Application/X-WWW-Form-Urlencoded; charset=UTF-8", "application/x-www-form-urlencoded",
       true},
      {"multipart/form-data", "MULTIPART/", true},
      {"abc", "", true},
      {"ab", "abc", false},
      {"text/plain", "text/html", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " | " + std::string(c.prefix));
    EXPECT_EQ(istartsWith(c.text, c.prefix), c.expected);
  }
}

TEST(Text, TrimsBlanksTabsAndLineBreaks) {
  struct Case {
    std::string_view text, expected;
  };
  // Vertical tab stays in place, so trim cannot be replaced by a loop over isspace, which accepts
  // it.
  const Case cases[] = {
      {"  value\t", "value"}, {"\r\n a b \r\n", "a b"}, {"   ", ""}, {"", ""}, {"\va\v", "\va\v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trim(c.text), c.expected);
  }
}

TEST(Text, DecodesUtf8OneSequenceAtATime) {
  struct Case {
    std::string_view text;
    std::optional<char32_t> value;
    std::size_t next;
  };
  // Invalid input advances by one byte, whatever its length, so a caller's loop keeps moving and
  // can pick up at the next valid byte. For c3 a9 the payload bits give 3 * 64 + 0x29 = 0xe9, and
  // the position stops at 2, before "!".
  const Case cases[] = {
      {"A", U'A', 1},
      {"\xc3\xa9!", U'\u00e9', 2},
      {"\xe4\xbd\xa0", U'\u4f60', 3},
      {"\xf0\x9f\x98\x80", U'\U0001f600', 4},
      {"\xf4\x8f\xbf\xbf", U'\U0010ffff', 4},
      {"\xc0\xaf", std::nullopt, 1},          // overlong "/"
      {"\xe0\x80\xaf", std::nullopt, 1},      // overlong "/"
      {"\xed\xa0\x80", std::nullopt, 1},      // surrogate D800
      {"\xf4\x90\x80\x80", std::nullopt, 1},  // above U+10FFFF
      {"\xe4\xbd", std::nullopt, 1},          // truncated
      {"\xe4"
       "a\xa0",
       std::nullopt, 1},  // continuation missing
      {"\x80", std::nullopt, 1},
      {"\xff", std::nullopt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    // The decoder moves this position itself, so each row starts again from 0.
    std::size_t pos = 0;
    EXPECT_EQ(decodeUtf8(c.text, pos), c.value);
    EXPECT_EQ(pos, c.next);
  }
}

}  // namespace
}  // namespace HttpServer
