// The paging rule of the list pages: which page of a list one request shows, the limit and offset
// of its list statement, the neighbour pages, the page buttons and the page label. Made afresh for
// each request; a value type, safe from any thread.
//
// A page uses it in this order: requestedPage() before it opens the database, then its count
// statement, then a Pager, then its list statement with maxPerPage() and offset(); the template
// shows {{> pagerbuttons}} and {{> pagerlabel}} from the data of addTo().
#pragma once

#include <cstdint>
#include <initializer_list>
#include <kainjow/mustache.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "HttpServer/Request.h"

namespace pages {

// A "page" value that is not a number. Thrown through the page, so the request ends with the
// failing-page reply.
class PageNumberError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Pager {
 public:
  // The buttons of the panel foot, chosen by comparing the neighbours with the page.
  enum class Buttons {
    kNone,             // a single page
    kPreviousAndNext,  // two links
    kNextOnly,         // a disabled "上一页" and a link "下一页" (first page of several)
    kPreviousOnly,     // a link "上一页" and a disabled "下一页" (last page of several)
    kBothDisabled,     // both disabled: no rows, so no page to go to
  };

  // The whole page number that `text` asks for: a decimal number (sign, fraction and exponent
  // allowed, blanks around it ignored) rounded to the nearest whole number, halves upwards;
  // nullopt for anything else. Magnitudes beyond kMaxPageNumber are cut to it.
  static std::optional<std::int64_t> parsePageNumber(std::string_view text);

  // The page `request` asks for with "page" (query string first, then form body): 1 when absent
  // or empty. Throws PageNumberError when the value is not a number.
  static std::int64_t requestedPage(const HttpServer::Request& request);

  // `path` + "?" + "name=value&" for each filter whose value is not empty, the value
  // percent-encoded: the start of every page link, to which "page=N" is appended.
  static std::string linkBase(
      std::string_view path,
      std::initializer_list<std::pair<std::string_view, std::string_view>> filters = {});

  // The page shown when `requested` is asked of `count` rows at `maxPerPage` (> 0) a page; page
  // links start with `linkBase`. Below 1 becomes 1, else above the page count becomes the page
  // count: no rows and a request for page 1 or more give page 0 of 0.
  Pager(std::int64_t requested, std::int64_t maxPerPage, std::int64_t count, std::string linkBase);

  std::int64_t maxPerPage() const { return maxPerPage_; }
  // The page shown, after rounding and clamping.
  std::int64_t page() const { return page_; }
  // Rows ÷ maxPerPage, rounded up; 0 when nothing matches.
  std::int64_t totalPage() const { return totalPage_; }
  // Rows the list statement skips: (page − 1) × maxPerPage, and 0 for page 0.
  std::int64_t offset() const;
  // The previous page: page − 1, but at least 1.
  std::int64_t lastPage() const;
  // The next page: page + 1, but at most totalPage.
  std::int64_t nextPage() const;
  Buttons buttons() const;

  // The address of page `number`: the link base, "page=" and the number.
  std::string pageLink(std::int64_t number) const;
  // "第", page, "页/共", totalPage, "页".
  std::string label() const;

  // Sets "pager" in `data`: what the partials pagerbuttons and pagerlabel show.
  void addTo(kainjow::mustache::data& data) const;

  // Page numbers are cut to ±kMaxPageNumber: far beyond any list, far within int64_t.
  static constexpr std::int64_t kMaxPageNumber = std::int64_t{1} << 52;

 private:
  std::int64_t maxPerPage_;
  std::int64_t totalPage_;
  std::int64_t page_;
  std::string linkBase_;
};

}  // namespace pages
