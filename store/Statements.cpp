#include "store/Statements.h"

#include <charconv>

namespace store {

std::optional<std::int64_t> parseRowNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    // from_chars alone would take a leading "-".
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Param rowNumberParam(std::string_view text) {
  if (const auto number = parseRowNumber(text)) return *number;
  return nullptr;
}

std::string containsPattern(std::string_view keyword) {
  std::string pattern;
  pattern.reserve(keyword.size() + 2);
  pattern += '%';
  pattern += keyword;
  pattern += '%';
  return pattern;
}

}  // namespace store
