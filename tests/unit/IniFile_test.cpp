/*
 * Checks which entries parseIni reports, and in which order, by joining its callbacks into one
 * string per input.
 */
#include "IniFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every entry as "section|name|value;" in file order.
std::string entries(std::string_view text) {
  std::string out;
  host::parseIni(
      text, [&out](std::string_view section, std::string_view name, std::string_view value) {
        out.append(section).append("|").append(name).append("|").append(value).append(";");
      });
  return out;
}

TEST(IniFile, ReadsLikeTheSettingsFilesAlwaysRead) {
  struct Case {
    std::string text;
    std::string entries;
  };
  // "k=" and 197 letters make 199 characters, the most one read takes. The leftover "tail" has no
  // separator and is dropped.
  const std::string longLine = "[S]\nk=" + std::string(197, 'v') + "tail\n";
  // A ';' starts a note only after a blank, so "a;b" stays whole. An indented line reports the
  // previous name again with a new value, and "[broken" leaves section S in force.
  const Case cases[] = {
      {"[SERVER]\nport=8080\n", "SERVER|port|8080;"},
      {"[s]\r\n  port : 81 \r\n", "s|port|81;"},
      {"\xEF\xBB\xBF[S]\nk=v\n", "S|k|v;"},
      {"[S]\n;k=1\n#k=2\nk=3 ; note\nj=a;b\n", "S|k|3;S|j|a;b;"},
      {"[S]\nk=first\n  second ; note\n", "S|k|first;S|k|second;"},
      {"[S]\nno pair here\n[broken\nk=v\n", "S|k|v;"},
      {"k=before\n[S] ; note\nk=v\n", "|k|before;S|k|v;"},
      {"[S]\nk=\n", "S|k|;"},
      {"", ""},
      // A line longer than one read goes on as a line of its own.
      {longLine, "S|k|" + std::string(197, 'v') + ";"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(entries(c.text), c.entries);
  }
}

}  // namespace
