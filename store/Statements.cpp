#include "store/Statements.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace store {

namespace {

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

// The bytes of the UTF-8 character that starts with `lead`.
std::size_t characterLength(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  return byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
}

// Well-formed UTF-8 text as the gram tables hold it: LIKE reads U+FFFE and U+FFFF as U+FFFD, and
// so do they.
std::string asGramTablesHoldIt(std::string text) {
  for (std::size_t at = 0; at + 3 <= text.size(); ++at) {
    if (text.compare(at, 2, "\xEF\xBF") == 0 &&
        (text[at + 2] == '\xBE' || text[at + 2] == '\xBF')) {
      text[at + 2] = '\xBD';
    }
  }
  return text;
}

// The FTS5 query for rows that hold every one of `trigrams`.
std::string trigramMatch(const std::vector<std::string>& trigrams) {
  std::string match;
  for (const std::string& trigram : trigrams) {
    if (!match.empty()) match += " AND ";
    match += '"';
    for (const char c : trigram) {
      if (c == '"') match += '"';
      match += c;
    }
    match += '"';
  }
  return match;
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
  if (keyword.find_first_of(std::string_view("%_\0", 3)) != std::string_view::npos) return search;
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
    search.gram = asGramTablesHoldIt(std::move(folded));
    return search;
  }
  search.kind = KeywordSearch::Kind::kTrigrams;
  search.exact = characters == 3;
  // A keyword's repetitions ask nothing more: each trigram once.
  std::unordered_set<std::string_view> seen;
  const std::string_view text(folded);
  for (std::size_t i = 0; i + 3 < starts->size(); ++i) {
    const std::string_view trigram = text.substr((*starts)[i], (*starts)[i + 3] - (*starts)[i]);
    if (seen.insert(trigram).second) search.trigrams.emplace_back(trigram);
  }
  search.match = trigramMatch(search.trigrams);
  return search;
}

void chooseRarestTrigrams(Database& db, std::string_view gramRowsSql, KeywordSearch& search) {
  if (search.kind != KeywordSearch::Kind::kTrigrams ||
      search.trigrams.size() <= kMaxAskedTrigrams) {
    return;
  }
  // A trigram's rows are at most those of either of its two pieces of two characters.
  nlohmann::json pieces = nlohmann::json::array();
  std::vector<std::pair<std::string, std::string>> piecesOf;
  for (const std::string& trigram : search.trigrams) {
    const std::size_t second = characterLength(trigram[0]);
    const std::size_t third = second + characterLength(trigram[second]);
    piecesOf.emplace_back(asGramTablesHoldIt(trigram.substr(0, third)),
                          asGramTablesHoldIt(trigram.substr(second)));
    pieces.push_back(piecesOf.back().first);
    pieces.push_back(piecesOf.back().second);
  }
  std::unordered_map<std::string, std::int64_t> rows;
  db.forEachRow(gramRowsSql, {pieces.dump()}, [&](const Row& row) {
    rows[row.at("gram").get<std::string>()] = row.at("rows").get<std::int64_t>();
  });
  const auto rowsOf = [&](const std::string& piece) {
    const auto found = rows.find(piece);
    return found == rows.end() ? std::int64_t{0} : found->second;
  };
  std::vector<std::pair<std::int64_t, std::size_t>> estimates;
  for (std::size_t i = 0; i < piecesOf.size(); ++i) {
    estimates.emplace_back(std::min(rowsOf(piecesOf[i].first), rowsOf(piecesOf[i].second)), i);
  }
  std::partial_sort(estimates.begin(), estimates.begin() + kMaxAskedTrigrams, estimates.end());
  std::vector<std::string> asked;
  for (std::size_t i = 0; i < kMaxAskedTrigrams; ++i) {
    asked.push_back(search.trigrams[estimates[i].second]);
  }
  search.match = trigramMatch(asked);
}

}  // namespace store
