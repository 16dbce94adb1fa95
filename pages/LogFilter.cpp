/*
 * Reads a log page's filter from the request, checks it, and turns it into statement parameters,
 * link addresses, a printed caption and template data. readLogFilter comes first and reports a
 * problem through `error` instead of throwing, so a caller has to look at `error` before it uses
 * params(). The rejected texts stay in the filter, and addLogFilterData puts them back into the
 * form beside the message.
 */
#include "pages/LogFilter.h"

#include <optional>

#include "pages/Dates.h"
#include "pages/Pager.h"
#include "pages/Pages.h"
#include "store/Statements.h"

namespace pages {

namespace mustache = kainjow::mustache;

store::Params LogFilter::params() const {
  const auto orNull = [](const std::string& value) {
    return value.empty() ? store::Param(nullptr) : store::Param(value);
  };
  // An event at "2024-03-31 17:20:05" sorts after the bare text "2024-03-31" but before
  // "2024-03-31~", so the last day counts in full. A `to` that does not parse would give NULL here
  // and silently lift the upper bound.
  const std::optional<DayNumber> last = parseDate(to);
  // "~" sorts after every character a time of day is written with and before the next day's
  // digits, so the last day of the calendar needs no day after it.
  return {orNull(from), last ? store::Param(formatDate(*last) + "~") : store::Param(nullptr),
          orNull(operation),
          keywords.empty() ? store::Param(nullptr) : store::containsPattern(keywords)};
}

store::Params LogFilter::params(std::int64_t limit) const {
  // Made whole, not grown: GCC 12 takes the move of a grown vector's texts for a read of
  // uninitialized memory.
  const store::Params filter = params();
  // The indexes repeat the order of params(); a condition added there has to be added here too,
  // before the limit.
  return {filter[0], filter[1], filter[2], filter[3], limit};
}

std::vector<std::pair<std::string, std::string>> LogFilter::fields() const {
  const std::pair<const char*, const std::string*> all[] = {
      {"from", &from}, {"to", &to}, {"op", &operation}, {"keywords", &keywords}};
  std::vector<std::pair<std::string, std::string>> set;
  for (const auto& [name, value] : all) {
    if (!value->empty()) set.emplace_back(name, *value);
  }
  return set;
}

std::string LogFilter::linkBase() const {
  return Pager::linkBase(form->path,
                         {{"from", from}, {"to", to}, {"op", operation}, {"keywords", keywords}});
}

std::string LogFilter::caption() const {
  std::string caption;
  if (!error.empty() || !any()) return caption;
  if (!from.empty() || !to.empty()) {
    // An open end shows as "…": with only `from` set to 2024-03-01 the text is "2024-03-01 至 …".
    caption += (from.empty() ? "…" : from) + " 至 " + (to.empty() ? "…" : to);
  }
  for (const std::string* part : {&operation, &keywords}) {
    if (part->empty()) continue;
    if (!caption.empty()) caption += " · ";
    // Compares addresses, not texts, so an operation that reads the same as the keyword still gets
    // no label.
    caption += part == &keywords ? "关键字：" + *part : *part;
  }
  return caption;
}

// The filter keeps the address of `form`, so the form must outlive it; a temporary would leave
// linkBase() and addLogFilterData with a dangling pointer.
LogFilter readLogFilter(const HttpServer::PageEnv& env, const LogFilterForm& form) {
  LogFilter filter{.form = &form,
                   .from = requestField(env, "from"),
                   .to = requestField(env, "to"),
                   .operation = requestField(env, "op"),
                   .keywords = requestField(env, "keywords"),
                   .error = {}};
  // The first bad date ends the check, so the comparison of the two below only meets dates that
  // parsed.
  for (const std::string* date : {&filter.from, &filter.to}) {
    if (!date->empty() && !parseDate(*date)) {
      filter.error = "日期“" + *date + "”无效，请按 YYYY-MM-DD 填写";
      return filter;
    }
  }
  bool known = filter.operation.empty();
  for (const std::string_view operation : form.operations)
    known = known || operation == filter.operation;
  // Text order is day order for zero-padded YYYY-MM-DD. Equal dates pass and select a single day.
  if (!filter.from.empty() && !filter.to.empty() && filter.from > filter.to) {
    filter.error = "开始日期不能晚于结束日期";
  } else if (!known) {
    filter.error = form.operationError;
  }
  return filter;
}

void addLogFilterData(mustache::data& data, const LogFilter& filter) {
  data.set("filterPath", filter.form->path);
  data.set("from", filter.from);
  data.set("to", filter.to);
  data.set("keywords", filter.keywords);
  mustache::data operations{mustache::data::type::list};
  for (const std::string_view operation : filter.form->operations) {
    mustache::data entry;
    entry.set("value", std::string(operation));
    entry.set("selected", filter.operation == operation);
    operations.push_back(entry);
  }
  data.set("operations", operations);
  data.set("operationTitle", filter.form->operationTitle);
  data.set("allOperations", filter.form->allOperations);
  data.set("keywordHint", filter.form->keywordHint);
  mustache::data hidden{mustache::data::type::list};
  for (const auto& [name, value] : filter.fields()) {
    mustache::data field;
    field.set("name", name);
    field.set("value", value);
    hidden.push_back(field);
  }
  data.set("hiddenFilters", hidden);
  // Set only when there is something to say: the template's sections take any text as true.
  if (const std::string caption = filter.caption(); !caption.empty()) data.set("caption", caption);
  if (!filter.error.empty()) data.set("filterError", filter.error);
}

}  // namespace pages
