/*
 * Table-driven tests for urlDecode, isValidUtf8, percentEncode and splitParameters. Each test
 * walks an array of rows, compares one call per row with the expected result, and goes on after a
 * mismatch because it uses EXPECT rather than ASSERT. The rows tell broken percent syntax, which
 * has no result at all, from bytes that cannot be mapped to text, which come out as U+FFFD. The
 * encoder is also run back through the decoder, so those two have to agree.
 */
#include "HttpServer/UrlCodec.h"

#include <gtest/gtest.h>

namespace HttpServer {
namespace {

TEST(UrlCodec, DecodesEscapesAndLegacyText) {
  struct Case {
    const char* text;
    // An empty optional means the whole text is refused: "good%20then%2" yields nothing, not "good
    // then". The empty text is no failure and decodes to an empty string.
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"a+b%20c", "a b c"},
      {"%2F%2f%41", "//A"},
      {"100%25", "100%"},
      {"", ""},
      {"%E4%BD%A0%E5%A5%BD", "你好"},    // UTF-8 stays as it is
      {"%C4%E3%BA%C3", "你好"},          // GBK becomes UTF-8
      {"%D3%C3%BB%A7+abc", "用户 abc"},  // GBK mixed with ASCII
      {"%C4%E3%FF", "你\xEF\xBF\xBD"},   // unmappable byte: U+FFFD
      {"ok%81", "ok\xEF\xBF\xBD"},       // GBK lead byte cut off by the end
      {"%2", std::nullopt},
      {"%", std::nullopt},
      {"abc%zz", std::nullopt},
      {"%g0", std::nullopt},
      {"%0g", std::nullopt},
      {"good%20then%2", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(urlDecode(c.text), c.expected);
  }
}

TEST(UrlCodec, ValidatesUtf8) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"你好 é 😀", true},
      {"\xf4\x8f\xbf\xbf", true},       // U+10FFFF
      {"\xef\xbf\xbd", true},           // U+FFFD
      {"\xc0\x80", false},              // overlong NUL
      {"\xe0\x9f\xbf", false},          // overlong U+07FF
      {"\xf0\x8f\xbf\xbf", false},      // overlong U+FFFF
      {"\xed\xbf\xbf", false},          // surrogate DFFF
      {"\xf4\x90\x80\x80", false},      // U+110000
      {"\xf8\x88\x80\x80\x80", false},  // five-byte form
      {"abc\xe4\xbd", false},           // truncated at the end
      {"\xc4\xe3\xba\xc3", false},      // GBK 你好
  };
  for (const auto& c : cases) {
    // PrintToString escapes the bytes that are not printable, so a failing row can be told from
    // the others in the output.
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(isValidUtf8(c.text), c.valid);
  }
}

TEST(UrlCodec, PercentEncodesAllButUnreserved) {
  struct Case {
    // A view with an explicit length is needed for the row that starts with NUL; as a plain C
    // string it would end before its first byte.
    std::string_view text;
    const char* expected;
  };
  const Case cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b+c", "a%20b%2Bc"},
      {"/?#&=;%", "%2F%3F%23%26%3D%3B%25"},
      {"你", "%E4%BD%A0"},
      {std::string_view("\0\x7f\xc3\xbf", 4), "%00%7F%C3%BF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(percentEncode(c.text), c.expected);
    // The round trip holds because a plus is written as %2B, while urlDecode turns a bare plus
    // into a space. Rows must be valid UTF-8, since the decoder converts other bytes.
    EXPECT_EQ(urlDecode(percentEncode(c.text)), std::string(c.text));
  }
}

TEST(UrlCodec, SplitsParameters) {
  struct Case {
    const char* text;
    // Query and Form cut at '&', Cookie only at ';'. Query and Cookie drop blanks before a name,
    // while Form keeps them as part of it.
    Separator sep;
    // Holds one value per name. A piece is cut at its first '=', so "x=a=b=c" gives x the value
    // "a=b=c"; a piece without '=' adds nothing.
    ParamTable expected;
  };
  const Case cases[] = {
      {"a=1&a=2", Separator::Query, {{"a", "2"}}},
      {"a=1&b", Separator::Query, {{"a", "1"}}},
      {"a=&b=x", Separator::Query, {{"a", ""}, {"b", "x"}}},
      {"q=1?2", Separator::Query, {{"q", "1?2"}}},
      {"CID=5", Separator::Query, {{"cid", "5"}}},
      {"x=a=b=c", Separator::Query, {{"x", "a=b=c"}}},
      {"page=2&x=a%20b", Separator::Query, {{"page", "2"}, {"x", "a b"}}},
      {"&&a=1&&", Separator::Query, {{"a", "1"}}},
      {"", Separator::Query, {}},
      {"a=1& \tb=2", Separator::Query, {{"a", "1"}, {"b", "2"}}},
      {"a=1& b=2", Separator::Form, {{"a", "1"}, {" b", "2"}}},
      {"a=1;b=2", Separator::Form, {{"a", "1;b=2"}}},
      {"VEXASESSID=ABC; Theme=dark", Separator::Cookie, {{"vexasessid", "ABC"}, {"theme", "dark"}}},
      {"a=1&b=2", Separator::Cookie, {{"a", "1&b=2"}}},
      {"a=1;;  ;b=2", Separator::Cookie, {{"a", "1"}, {"b", "2"}}},
      {"%zz=1&b=2", Separator::Query, {{"b", "2"}}},             // bad name: piece skipped
      {"a=1&a=%zz", Separator::Query, {}},                       // bad value removes the name
      {"a=%zz&a=3", Separator::Query, {{"a", "3"}}},             // a later good value comes back
      {"A=1&a=2", Separator::Query, {{"a", "2"}}},               // names meet after lower-casing
      {"%C4%E3=%BA%C3", Separator::Form, {{"你", "好"}}},        // GBK name and value
      {"N%C3%84ME=v", Separator::Form, {{"n\xC3\x84me", "v"}}},  // only ASCII is lower-cased
      {"user+name=a+b", Separator::Form, {{"user name", "a b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(splitParameters(c.text, c.sep), c.expected);
  }
}

}  // namespace
}  // namespace HttpServer
