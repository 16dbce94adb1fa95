// The filter of the log pages (the operation log's report, the administration log): a range of
// days, one kind of event and a keyword, from the request fields "from", "to" ("YYYY-MM-DD",
// inclusive), "op" and "keywords"; the links that keep it, the caption under a printed title and
// the data of the filter form {{> logfilter}}. Internal to pages/; safe from any thread.
#pragma once

#include <cstdint>
#include <kainjow/mustache.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "HttpServer/PageEnv.h"
#include "store/Database.h"

namespace pages {

// The entries a log page shows at a time, the report's and the administration log's alike.
inline constexpr std::int64_t kLogEntriesPerPage = 30;

// What a log page filters and how its form names it.
struct LogFilterForm {
  const char* path;                          // the page: its links and the form's 清除
  std::vector<std::string_view> operations;  // the events "op" may name, in the menu's order
  const char* operationError;                // the refusal of any other
  const char* operationTitle;                // the menu's label
  const char* allOperations;                 // its entry for no filter
  const char* keywordHint;                   // what the keyword is matched against
};

// The filters of one request; "" is no filter.
struct LogFilter {
  const LogFilterForm* form;
  std::string from;
  std::string to;
  std::string operation;
  std::string keywords;
  std::string error;  // why the filter cannot be applied, for the page; "" when it can

  bool any() const {
    return !from.empty() || !to.empty() || !operation.empty() || !keywords.empty();
  }

  // ?1 to ?4 of the filtered statements: the first day, the end of the last followed by "~",
  // the event and the keyword's pattern, each NULL when not set. Only for a filter without error.
  store::Params params() const;
  // params() and then `limit` as ?5.
  store::Params params(std::int64_t limit) const;

  // The filter fields with a value, in link order.
  std::vector<std::pair<std::string, std::string>> fields() const;

  // The page's address with the filter, ready for "page=N" (Pager::linkBase).
  std::string linkBase() const;

  // What the filter is, for the title of a printed page: "from 至 to · event · 关键字：keyword";
  // "" without a filter or with an error.
  std::string caption() const;
};

// The filter that the request asks of the page `form` describes.
LogFilter readLogFilter(const HttpServer::PageEnv& env, const LogFilterForm& form);

// Sets what the filter form and the go-to form show: "filterPath", "from", "to", "keywords",
// "operations" (each "value" and "selected"), the menu's labels, "hiddenFilters" (the fields with
// a value), and "caption" and "filterError" when there is one.
void addLogFilterData(kainjow::mustache::data& data, const LogFilter& filter);

}  // namespace pages
