/*
 * Reads an INI file whole into memory and walks it once, reporting each value through the callback
 * as it is found. The parser carries two things from line to line: the current section, and the
 * last key, which an indented line continues. Nothing is collected or merged, so a repeated key or
 * a continuation simply calls the callback again.
 */
#include "IniFile.h"

#include <cstdio>
#include <memory>
#include <string>

#include "platform/Files.h"

namespace host {

namespace {

// A line of 250 bytes is taken as 199 and then 51, and the second piece is parsed as a line of its
// own.
constexpr std::size_t kMaxLineBytes = 200 - 1;  // one read; the rest of a line is the next
constexpr std::size_t kMaxNameBytes = 50 - 1;   // sections and keys
constexpr std::string_view kLineCommentStarts = ";#";
constexpr std::string_view kInlineCommentStarts = ";";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Where `s` reaches one of `stops` or an inline comment (a ';' after a blank), or its end.
std::size_t findStopOrComment(std::string_view s, std::string_view stops) {
  // False at the start, so a ';' in first place is no comment: the value of "a=;b" is ";b", while
  // "a=x ;b" gives "x".
  bool afterBlank = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Stops are tested before the comment, and the caller tells the two apart by looking at the
    // character found.
    if (stops.find(s[i]) != std::string_view::npos) return i;
    if (afterBlank && kInlineCommentStarts.find(s[i]) != std::string_view::npos) return i;
    afterBlank = isBlank(s[i]);
  }
  return s.size();
}

std::string_view cut(std::string_view s) { return s.substr(0, kMaxNameBytes); }

}  // namespace

void parseIni(std::string_view text, const IniEntry& entry) {
  std::string section;
  std::string previousName;
  bool first = true;
  while (!text.empty()) {
    // One read of at most kMaxLineBytes, ending after a newline if one comes first.
    std::size_t length = std::min(text.size(), kMaxLineBytes);
    if (const std::size_t newline = text.substr(0, length).find('\n');
        newline != std::string_view::npos) {
      length = newline + 1;
    }
    std::string_view raw = text.substr(0, length);
    text.remove_prefix(length);
    // The mark goes before the test for a leading blank and the one for '[', both of which look at
    // the first byte.
    if (first && raw.starts_with(kByteOrderMark)) raw.remove_prefix(kByteOrderMark.size());
    first = false;
    // Blanks at the start are told apart: such a line continues the previous value.
    const bool indented = !raw.empty() && isBlank(raw.front());
    const std::string_view line = trimmed(raw);
    // Stands before the continuation test, so an indented comment line adds no value, and
    // previousName survives blank and comment lines.
    if (line.empty() || kLineCommentStarts.find(line.front()) != std::string_view::npos) continue;
    if (!previousName.empty() && indented) {
      // A continuation is a further call with the same key; joining the pieces is left to the
      // callback.
      entry(section, previousName, trimmed(line.substr(0, findStopOrComment(line, {}))));
    } else if (line.front() == '[') {
      const std::string_view rest = line.substr(1);
      const std::size_t end = findStopOrComment(rest, "]");
      // Without a closing ']' the header is ignored and the section before it stays in force.
      if (end < rest.size() && rest[end] == ']') {
        section = cut(rest.substr(0, end));
        // Without this, an indented first pair of the new section would be taken as a continuation
        // of the old section's last key.
        previousName.clear();
      }
    } else {
      const std::size_t end = findStopOrComment(line, "=:");
      // In "a ;b=c" the scan ends at the ';', so the line has no separator and is skipped.
      if (end == line.size() || (line[end] != '=' && line[end] != ':')) continue;
      const std::string_view name = trimmed(line.substr(0, end));
      std::string_view value = line.substr(end + 1);
      value = trimmed(value.substr(0, findStopOrComment(value, {})));
      previousName = cut(name);
      entry(section, name, value);
    }
  }
}

bool readIniFile(const std::filesystem::path& file, const IniEntry& entry) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> in(platform::openFile(file, "rb"));
  if (!in) return false;
  std::string text;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in.get())) > 0;)
    text.append(chunk, n);
  parseIni(text, entry);
  return true;
}

}  // namespace host
