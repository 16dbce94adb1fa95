/*
 * Pins the exact bytes toJson produces, compact with false and pretty with true as the second
 * argument. The cases go from scalars through string escapes to nested values, and nearly all are
 * written in both forms, because the two differ in layout and in how they treat text outside
 * ASCII.
 */
#include "HttpServer/JsonWriter.h"

#include <gtest/gtest.h>

namespace HttpServer {
namespace {

using nlohmann::json;

TEST(JsonWriter, WritesTheLoginAlertPretty) {
  // A braced list of pairs that start with a string becomes an object. Its members come out
  // sorted, so "alert" precedes "result".
  const json reply = {{"result", "error"}, {"alert", "用户名或密码错误！"}};
  EXPECT_EQ(toJson(reply, true),
            "{\r\n    \"alert\":\"用户名或密码错误！\",\r\n    \"result\":\"error\"\r\n}");
}

TEST(JsonWriter, WritesScalars) {
  struct Case {
    json value;
    const char* expected;
  };
  // Numbers keep at most 14 significant digits, large integers included: 123456789012345678 is
  // rounded to 1.2345678901235e+17. Trailing zeros are dropped, which leaves the next case with 13
  // digits. An identifier longer than that would have to be passed as a string.
  const Case cases[] = {
      {json(3), "3"},
      {json(-42), "-42"},
      {json(0.1), "0.1"},
      {json(1e20), "1e+20"},
      {json(2.5e-7), "2.5e-07"},
      {json(1.0 / 3.0), "0.33333333333333"},
      {json(123456789012345678LL), "1.2345678901235e+17"},
      {json(18446744073709551615ULL), "1.844674407371e+19"},
      {json(true), "true"},
      {json(false), "false"},
      {json(nullptr), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(toJson(c.value, false), c.expected);
    EXPECT_EQ(toJson(c.value, true), c.expected);
  }
}

TEST(JsonWriter, EscapesStringsInBothForms) {
  struct Case {
    std::string text;
    const char* compact;
    const char* pretty;
  };
  const Case cases[] = {
      {"plain/path", R"("plain/path")", R"("plain/path")"},
      {"say \"hi\" \\ back", R"("say \"hi\" \\ back")", R"("say \"hi\" \\ back")"},
      {"it's", R"("it\u0027s")", R"("it\u0027s")"},
      {std::string("a\0b", 3), R"("a\u0000b")", R"("a\u0000b")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")", R"("\b\t\n\f\r")"},
      {"\x01\x1f\x7f", R"("\u0001\u001F\u007F")", R"("\u0001\u001F\u007F")"},
      {"é", R"("\u00E9")", "\"é\""},
      {"你好", R"("\u4F60\u597D")", "\"你好\""},
      {"😀", R"("\uD83D\uDE00")", "\"😀\""},
      {"a\xff"
       "b",
       R"("a\uFFFDb")",
       "\"a\xff"
       "b\""},
      {"\xe4\xbd", R"("\uFFFD\uFFFD")", "\"\xe4\xbd\""},
      {"\xc0\xaf", R"("\uFFFD\uFFFD")", "\"\xc0\xaf\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.compact);
    EXPECT_EQ(toJson(json(c.text), false), c.compact);
    EXPECT_EQ(toJson(json(c.text), true), c.pretty);
  }
}

TEST(JsonWriter, WritesNestedValuesByteForByte) {
  struct Case {
    const char* name;
    json value;
    const char* compact;
    const char* pretty;
  };
  // An empty array is written as {}, so a reader can't tell it from an empty object. In the pretty
  // form an empty container still spans lines, with a blank one between its braces. Sorting by
  // bytes puts "B" (0x42) before "a" (0x61). Member names are escaped by the same rules as string
  // values.
  const Case cases[] = {
      {"empty object", json::object(), "{}", "{\r\n\r\n}"},
      {"empty array is an object", json::array(), "{}", "{\r\n\r\n}"},
      {"array", json::array({1, "x", nullptr}), R"([1,"x",null])",
       "[\r\n    1,\r\n    \"x\",\r\n    null\r\n]"},
      {"members sorted by bytes", json{{"b", 1}, {"B", 2}, {"a", 3}}, R"({"B":2,"a":3,"b":1})",
       "{\r\n    \"B\":2,\r\n    \"a\":3,\r\n    \"b\":1\r\n}"},
      {"nested",
       json{{"list", json::array({json{{"id", 7}}, json::array({true, false})})},
            {"none", json::object()},
            {"zero", json::array()}},
       R"({"list":[{"id":7},[true,false]],"none":{},"zero":{}})",
       "{\r\n"
       "    \"list\":[\r\n"
       "        {\r\n"
       "            \"id\":7\r\n"
       "        },\r\n"
       "        [\r\n"
       "            true,\r\n"
       "            false\r\n"
       "        ]\r\n"
       "    ],\r\n"
       "    \"none\":{\r\n"
       "\r\n"
       "    },\r\n"
       "    \"zero\":{\r\n"
       "\r\n"
       "    }\r\n"
       "}"},
      {"escaped member name", json{{"it's", "ü"}}, R"({"it\u0027s":"\u00FC"})",
       "{\r\n    \"it\\u0027s\":\"ü\"\r\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toJson(c.value, false), c.compact);
    EXPECT_EQ(toJson(c.value, true), c.pretty);
  }
}

}  // namespace
}  // namespace HttpServer
