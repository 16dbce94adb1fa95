/*
 * Turns a requested page number and a row count into what a list needs: the page really shown, the
 * rows to skip, the button states and the links. The request's text is parsed and rounded first,
 * then the constructor clamps it against the page count, and the other members derive their
 * answers from the stored numbers without changing them. An empty list has two states: page 0 of
 * 0, and page 1 of 0 when the request was below 1.
 */
#include "pages/Pager.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "HttpServer/Text.h"
#include "HttpServer/UrlCodec.h"

namespace pages {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A value with more digits than this before the point is past kMaxPageNumber (2^52 < 10^16).
constexpr int kHugeDecimalExponent = 17;
// Saturation of the exponent text: anything larger is huge or tiny all the same.
constexpr int kMaxExponent = 100000;

// Subtracting before dividing rounds up without adding maxPerPage to a large count: 40 rows at 20
// give 39 / 20 + 1 = 2 pages, 41 give 3.
std::int64_t pageCount(std::int64_t count, std::int64_t maxPerPage) {
  if (maxPerPage <= 0) throw std::logic_error("rows per page must be positive");
  return count <= 0 ? 0 : (count - 1) / maxPerPage + 1;
}

}  // namespace

// Scans the text by hand to check its form and find its magnitude, and lets from_chars read the
// value only when it is in range. The sign is taken off first, since from_chars accepts no plus.
std::optional<std::int64_t> Pager::parsePageNumber(std::string_view text) {
  text = HttpServer::trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Checked here rather than left to from_chars, which would take "inf", "nan" and hex forms.
  std::size_t at = 0;
  const std::size_t integerBegin = at;
  while (at < text.size() && isDigit(text[at])) ++at;
  const std::string_view integerDigits = text.substr(integerBegin, at - integerBegin);
  std::string_view fractionDigits;
  if (at < text.size() && text[at] == '.') {
    const std::size_t fractionBegin = ++at;
    while (at < text.size() && isDigit(text[at])) ++at;
    fractionDigits = text.substr(fractionBegin, at - fractionBegin);
  }
  if (integerDigits.empty() && fractionDigits.empty()) return std::nullopt;
  int exponent = 0;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    bool negativeExponent = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      negativeExponent = text[at] == '-';
      ++at;
    }
    const std::size_t exponentBegin = at;
    for (; at < text.size() && isDigit(text[at]); ++at) {
      exponent = std::min(exponent * 10 + (text[at] - '0'), kMaxExponent);
    }
    // An exponent mark needs a digit after it, so "2e" and "2e+" are refused.
    if (at == exponentBegin) return std::nullopt;
    if (negativeExponent) exponent = -exponent;
  }
  if (at != text.size()) return std::nullopt;

  // Where the first significant digit sits decides, without overflow, whether the value is huge
  // (cut to kMaxPageNumber), tiny (rounds to 0) or in the range a double reads exactly enough.
  std::int64_t decimalExponent = 0;
  if (auto first = integerDigits.find_first_not_of('0'); first != std::string_view::npos) {
    // Both 12 and 0012 give 2 here, and 1.5e3 gives 1 + 3 = 4.
    decimalExponent = static_cast<std::int64_t>(integerDigits.size() - first) + exponent;
  } else if (first = fractionDigits.find_first_not_of('0'); first != std::string_view::npos) {
    // Zeros after the point count downwards: 0.5 gives 0, 0.05 gives -1, and 0.005 gives -2, which
    // the test below turns into 0.
    decimalExponent = -static_cast<std::int64_t>(first) + exponent;
  } else {
    return 0;
  }
  if (decimalExponent > kHugeDecimalExponent) return negative ? -kMaxPageNumber : kMaxPageNumber;
  if (decimalExponent < -1) return 0;  // below 0.01 in magnitude

  double value = 0;
  const char* end = text.data() + at;
  if (std::from_chars(text.data(), end, value).ec != std::errc()) return std::nullopt;
  if (negative) value = -value;
  // Halves upwards, also below zero: -1.5 gives -1.
  double rounded = std::floor(value);
  if (value - rounded >= 0.5) rounded += 1;
  rounded = std::clamp(rounded, -static_cast<double>(kMaxPageNumber),
                       static_cast<double>(kMaxPageNumber));
  return static_cast<std::int64_t>(rounded);
}

std::int64_t Pager::requestedPage(const HttpServer::Request& request) {
  const std::optional<std::string> text = request.query("page");
  if (!text || text->empty()) return 1;
  const std::optional<std::int64_t> page = parsePageNumber(*text);
  // Blanks alone are not the empty text tested above, so they end here and not as page 1.
  if (!page) throw PageNumberError("the page number is not a number");
  return *page;
}

std::string Pager::linkBase(
    std::string_view path,
    std::initializer_list<std::pair<std::string_view, std::string_view>> filters) {
  std::string base(path);
  base += '?';
  for (const auto& [name, value] : filters) {
    if (value.empty()) continue;
    // Each filter ends in an ampersand and the bare path in a question mark, so pageLink() can
    // append its part directly. Names go in unencoded.
    base.append(name).append("=").append(HttpServer::percentEncode(value)).append("&");
  }
  return base;
}

// page_ reads totalPage_, so the class must keep declaring totalPage_ before it: members are
// initialised in that order. With 3 pages, a request for 7 gives 3 and one for -2 gives 1.
Pager::Pager(std::int64_t requested, std::int64_t maxPerPage, std::int64_t count,
             std::string linkBase)
    : maxPerPage_(maxPerPage),
      totalPage_(pageCount(count, maxPerPage)),
      // One correction only, the first test winning: page 0 of an empty list becomes page 1.
      page_(requested < 1 ? 1 : std::min(requested, totalPage_)),
      linkBase_(std::move(linkBase)) {}

std::int64_t Pager::offset() const { return std::max<std::int64_t>(page_ - 1, 0) * maxPerPage_; }

std::int64_t Pager::lastPage() const { return std::max<std::int64_t>(page_ - 1, 1); }

std::int64_t Pager::nextPage() const { return std::min(page_ + 1, totalPage_); }

Pager::Buttons Pager::buttons() const {
  // Tested first because lastPage() is 1 for page 0, which would otherwise pass for a previous
  // page.
  if (totalPage_ == 0) return Buttons::kBothDisabled;
  const bool previous = lastPage() != page_;
  const bool next = nextPage() != page_;
  if (previous && next) return Buttons::kPreviousAndNext;
  if (next) return Buttons::kNextOnly;
  if (previous) return Buttons::kPreviousOnly;
  return Buttons::kNone;
}

std::string Pager::pageLink(std::int64_t number) const {
  return linkBase_ + "page=" + std::to_string(number);
}

std::string Pager::label() const {
  return "第" + std::to_string(page_) + "页/共" + std::to_string(totalPage_) + "页";
}

// Both addresses are set in every state, even where a neighbour is the page itself; the four flags
// tell the template what to show. For a single page all four are false.
void Pager::addTo(kainjow::mustache::data& data) const {
  const Buttons shown = buttons();
  kainjow::mustache::data pager;
  pager.set("previousLink", shown == Buttons::kPreviousAndNext || shown == Buttons::kPreviousOnly);
  pager.set("previousDisabled", shown == Buttons::kNextOnly || shown == Buttons::kBothDisabled);
  pager.set("nextLink", shown == Buttons::kPreviousAndNext || shown == Buttons::kNextOnly);
  pager.set("nextDisabled", shown == Buttons::kPreviousOnly || shown == Buttons::kBothDisabled);
  pager.set("previousHref", pageLink(lastPage()));
  pager.set("nextHref", pageLink(nextPage()));
  pager.set("page", std::to_string(page_));
  pager.set("totalPage", std::to_string(totalPage_));
  data.set("pager", pager);
}

}  // namespace pages
