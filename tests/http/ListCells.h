// What the tests of the list pages read from a page and the day they fix the pages' clock on.
// For tests only.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace testing_support {

// The texts of the cells titled `title` (their data-title), top to bottom.
inline std::vector<std::string> cellTexts(const std::string& body, const std::string& title) {
  const std::string open = "<td data-title=\"" + title + "\">";
  std::vector<std::string> texts;
  for (std::size_t at = body.find(open); at != std::string::npos; at = body.find(open, at)) {
    at += open.size();
    texts.push_back(body.substr(at, body.find("</td>", at) - at));
  }
  return texts;
}

// Returns true iff `part` stands in `body`.
inline bool contains(const std::string& body, const std::string& part) {
  return body.find(part) != std::string::npos;
}

// How often `part` stands in `body`, overlaps counted.
inline std::size_t occurrences(const std::string& body, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = body.find(part); at != std::string::npos; at = body.find(part, at + 1)) {
    ++found;
  }
  return found;
}

// 2024-03-31 12:00 local time.
inline std::time_t lateMarch() {
  std::tm local{};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 31;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

}  // namespace testing_support
