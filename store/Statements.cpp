#include "store/Statements.h"

#include <charconv>
#include <vector>

namespace store {

namespace {

// Longer keywords are left to LIKE, which answers them as it always has.
constexpr std::size_t kMaxSearchedKeywordBytes = 1000;

// The byte offsets where the characters of `text` start, and its size last; nullopt when `text`
// is not well-formed UTF-8.
std::optional<std::vector<std::size_t>> characterStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  std::size_t at = 0;
  while (at < text.size()) {
    starts.push_back(at);
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t low = 0;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead < 0xE0) {
      length = 2, low = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      length = 3, low = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF5) {
      length = 4, low = 0x10000;
    } else {
      return std::nullopt;
    }
    if (text.size() - at < length) return std::nullopt;
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code = code << 6 | (next & 0x3F);
    }
    if (code < low || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return std::nullopt;
    at += length;
  }
  starts.push_back(text.size());
  return starts;
}

}  // namespace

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

KeywordSearch keywordSearch(std::string_view keyword) {
  KeywordSearch search;
  if (keyword.empty()) return search;
  search.kind = KeywordSearch::Kind::kScan;
  // "%" and "_" are wildcards to LIKE; a NUL ends its pattern.
  if (keyword.size() > kMaxSearchedKeywordBytes ||
      keyword.find_first_of(std::string_view("%_\0", 3)) != std::string_view::npos) {
    return search;
  }
  const std::optional<std::vector<std::size_t>> starts = characterStarts(keyword);
  if (!starts) return search;
  // LIKE folds ASCII letters alone, as the indexes do.
  std::string folded(keyword);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const std::size_t characters = starts->size() - 1;
  if (characters < 3) {
    search.kind = KeywordSearch::Kind::kGrams;
    // LIKE reads U+FFFE and U+FFFF as U+FFFD, and so do the gram tables.
    for (std::size_t at = 0; at + 3 <= folded.size(); ++at) {
      if (folded.compare(at, 2, "\xEF\xBF") == 0 &&
          (folded[at + 2] == '\xBE' || folded[at + 2] == '\xBF')) {
        folded[at + 2] = '\xBD';
      }
    }
    search.gram = std::move(folded);
    return search;
  }
  search.kind = KeywordSearch::Kind::kTrigrams;
  search.exact = characters == 3;
  for (std::size_t i = 0; i + 3 < starts->size(); ++i) {
    if (i > 0) search.match += " AND ";
    search.match += '"';
    for (std::size_t at = (*starts)[i]; at < (*starts)[i + 3]; ++at) {
      if (folded[at] == '"') search.match += '"';
      search.match += folded[at];
    }
    search.match += '"';
  }
  return search;
}

}  // namespace store
