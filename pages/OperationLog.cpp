// The printable report of the operation log: operationlog, with optional filters (a range of
// days, the event, a keyword), a picture of the lending activity and a CSV download.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "HttpServer/HttpDate.h"
#include "pages/ActivityChart.h"
#include "pages/Dates.h"
#include "pages/Guards.h"
#include "pages/Overdue.h"
#include "pages/Pager.h"
#include "pages/Pages.h"
#include "pages/Partials.h"
#include "pages/TableDownload.h"
#include "pages/Templates.h"
#include "store/Statements.h"

namespace pages {

namespace {

using HttpServer::PageEnv;
namespace mustache = kainjow::mustache;
namespace sql = store::sql;

constexpr std::int64_t kEntriesPerPage = 30;
// The chart's range when the filter names no day: the last 30 days.
constexpr std::int64_t kDefaultChartDays = 30;

// The filters of one request, as the fields "from", "to" ("YYYY-MM-DD", inclusive), "op" (an
// Operation) and "keywords" give them; "" is no filter.
struct LogFilter {
  std::string from;
  std::string to;
  std::string operation;
  std::string keywords;
  std::string error;  // why the filter cannot be applied, for the page; "" when it can

  bool any() const {
    return !from.empty() || !to.empty() || !operation.empty() || !keywords.empty();
  }

  // ?1 to ?4 of the filtered statements: the first day, the end of the last, the event and the
  // keyword's pattern. Only for a filter without error.
  store::Params params() const {
    const auto orNull = [](const std::string& value) {
      return value.empty() ? store::Param(nullptr) : store::Param(value);
    };
    const std::optional<DayNumber> last = parseDate(to);
    // "~" sorts after every character a time of day is written with and before the next day's
    // digits, so the last day of the calendar needs no day after it.
    return {orNull(from), last ? store::Param(formatDate(*last) + "~") : store::Param(nullptr),
            orNull(operation),
            keywords.empty() ? store::Param(nullptr) : store::containsPattern(keywords)};
  }

  // The filter fields with a value, in link order.
  std::vector<std::pair<std::string, std::string>> fields() const {
    const std::pair<const char*, const std::string*> all[] = {
        {"from", &from}, {"to", &to}, {"op", &operation}, {"keywords", &keywords}};
    std::vector<std::pair<std::string, std::string>> set;
    for (const auto& [name, value] : all) {
      if (!value->empty()) set.emplace_back(name, *value);
    }
    return set;
  }

  std::string linkBase() const {
    return Pager::linkBase("operationlog.vexa",
                           {{"from", from}, {"to", to}, {"op", operation}, {"keywords", keywords}});
  }
};

LogFilter readFilter(const PageEnv& env) {
  LogFilter filter{.from = requestField(env, "from"),
                   .to = requestField(env, "to"),
                   .operation = requestField(env, "op"),
                   .keywords = requestField(env, "keywords"),
                   .error = {}};
  for (const std::string* date : {&filter.from, &filter.to}) {
    if (!date->empty() && !parseDate(*date)) {
      filter.error = "日期“" + *date + "”无效，请按 YYYY-MM-DD 填写";
      return filter;
    }
  }
  if (!filter.from.empty() && !filter.to.empty() && filter.from > filter.to) {
    filter.error = "开始日期不能晚于结束日期";
  } else if (!filter.operation.empty() && filter.operation != sql::kOperationLend &&
             filter.operation != sql::kOperationReturn) {
    filter.error = "事件只能是借出或归还";
  }
  return filter;
}

// filteredLogPage() through the search indexes; what they cannot answer goes to LIKE.
ListPage searchedLogPage(store::Database& db, std::int64_t requested, const LogFilter& filter,
                         const store::KeywordSearch& search, bool keywordOnly) {
  using Kind = store::KeywordSearch::Kind;
  // The events past the index's mark are found by this pattern.
  const std::string pattern = store::containsPattern(filter.keywords);
  if (keywordOnly && search.kind == Kind::kGrams) {
    return listPageFromNearerEnd(db, requested, kEntriesPerPage, filter.linkBase(),
                                 countRows(db, sql::kCountLogGram, {search.gram, pattern}),
                                 sql::kPageLogFiltered, sql::kPageLogFilteredBackward,
                                 filter.params());
  }
  if (keywordOnly && search.kind == Kind::kTrigrams && search.exact) {
    return listPageFromNearerEnd(db, requested, kEntriesPerPage, filter.linkBase(),
                                 countRows(db, sql::kCountLogSearch, {search.match, pattern}),
                                 sql::kPageLogSearch, sql::kPageLogSearchBackward,
                                 {search.match, pattern});
  }
  if (search.kind == Kind::kTrigrams) {
    store::Params params = filter.params();
    params.push_back(search.match);
    return listPage(db, requested, kEntriesPerPage, filter.linkBase(), sql::kCountLogSearchFiltered,
                    sql::kPageLogSearchFiltered, params);
  }
  return listPage(db, requested, kEntriesPerPage, filter.linkBase(), sql::kCountLogFiltered,
                  sql::kPageLogFiltered, filter.params());
}

// The report's page for a filter without error, the keyword found through the search indexes
// where they answer it; a keyword alone reads its last page as fast as its first.
ListPage filteredLogPage(store::Database& db, std::int64_t requested, const LogFilter& filter) {
  const store::KeywordSearch search = store::keywordSearch(filter.keywords);
  const bool keywordOnly = filter.from.empty() && filter.to.empty() && filter.operation.empty();
  try {
    return searchedLogPage(db, requested, filter, search, keywordOnly);
  } catch (const store::DatabaseError&) {
    // No search indexes (their build failed at start): every row is read instead.
  }
  return listPage(db, requested, kEntriesPerPage, filter.linkBase(), sql::kCountLogFiltered,
                  sql::kPageLogFiltered, filter.params());
}

// Every matching event, newest first, as a download.
void exportLog(TableDownload& out, const Site& site, const LogFilter& filter) {
  out.record({"记录号", "操作时间", "记录簿编号", "记录簿", "事件", "经手人员工号", "经手人",
              "借出人员工号", "借出人", "借出事由", "撤销记录号", "已撤销"});
  // The connection goes back before the client has read the rest. The statement's columns are
  // the record's fields, in order, but for the last: the undo row's number says "是".
  std::vector<std::string_view> record;
  openSiteDatabase(site)->forEachRowTexts(sql::kExportLog, filter.params(),
                                          [&](std::span<const std::string_view> fields) {
                                            record.assign(fields.begin(), fields.end());
                                            if (!record.back().empty()) record.back() = "是";
                                            out.record(record);
                                          });
  out.finish();
}

// The entry of the report's table for one event row.
mustache::data logEntry(const store::Row& columns) {
  mustache::data entry = columnTexts(columns, {{"autoId", "AutoID"},
                                               {"timeOp", "TimeOP"},
                                               {"bookCid", "CIDBook"},
                                               {"bookName", "NameBook"},
                                               {"operation", "Operation"},
                                               {"operatorName", "NameOperator"},
                                               {"borrowerCid", "CIDBorrow"},
                                               {"borrowerName", "NameBorrow"},
                                               {"reason", "BorrowReason"}});
  // Set only when there is one: the template's sections take any text as true.
  if (const std::string undoOf = columnText(columns, "UndoOf"); !undoOf.empty()) {
    entry.set("undoOf", undoOf);
  }
  entry.set("undone", !columnText(columns, "UndoneBy").empty());
  return entry;
}

// The rows of the print view, every one of the filter's, newest first; or, past kMaxPrintedRows,
// none, with "tooMany" set to the count, so that no sheet holds only a part under the caption.
void addPrintedEntries(mustache::data& data, store::Database& db, const LogFilter& filter) {
  mustache::data entries{mustache::data::type::list};
  if (filter.error.empty()) {
    store::Params params = filter.params();
    params.push_back(kMaxPrintedRows + 1);
    std::int64_t rows = 0;
    db.forEachRow(sql::kPrintLog, params, [&](const store::Row& columns) {
      if (++rows <= kMaxPrintedRows) entries.push_back(logEntry(columns));
    });
    if (rows > kMaxPrintedRows) {
      entries = mustache::data{mustache::data::type::list};
      data.set("tooMany", std::to_string(countRows(db, sql::kCountLogFiltered, filter.params())));
      data.set("maxPrinted", std::to_string(kMaxPrintedRows));
      data.set("csvHref", csvHref(filter.linkBase()));
      data.set("xlsxHref", xlsxHref(filter.linkBase()));
    } else {
      data.set("autoPrint", true);
    }
  }
  data.set("entries", entries);
}

// The figures and the chart above the report: books out and overdue now, lendings and returns in
// the filter's range of days (default the last 30) with its keyword and event; an event filtered
// out is not counted.
mustache::data activity(store::Database& db, const Site& site, const LogFilter& filter) {
  const DayNumber today = localDay(siteNow(site));
  const std::optional<DayNumber> from = parseDate(filter.from);
  const std::optional<DayNumber> to = parseDate(filter.to);
  const DayNumber last = to ? *to : std::max(today, from.value_or(today));
  const DayNumber first = from ? *from : last - (kDefaultChartDays - 1);

  LogFilter range = filter;
  range.from = formatDate(first);
  range.to = formatDate(last);
  std::map<DayNumber, DayCounts> perDay;
  DayCounts total;
  db.forEachRow(sql::kLogPerDay, range.params(), [&](const store::Row& columns) {
    const std::optional<DayNumber> day = parseDate(columnText(columns, "Day"));
    const std::string operation = columnText(columns, "Operation");
    const std::int64_t count = columns.value(std::string(sql::kCountColumn), std::int64_t{0});
    if (!day) return;
    if (operation == sql::kOperationLend) {
      perDay[*day].lendings += count;
      total.lendings += count;
    } else if (operation == sql::kOperationReturn) {
      perDay[*day].returns += count;
      total.returns += count;
    }
  });

  mustache::data data;
  data.set("lentNow", std::to_string(countRows(db, sql::kCountLentBooks)));
  if (const OverdueRule rule(site); rule.cutoff) {
    data.set("overdueNow", std::to_string(countRows(db, sql::kCountOverdueBooks, {*rule.cutoff})));
  }
  if (filter.operation != sql::kOperationReturn)
    data.set("lendings", std::to_string(total.lendings));
  if (filter.operation != sql::kOperationLend) data.set("returns", std::to_string(total.returns));
  data.set("first", range.from);
  data.set("last", range.to);
  const DayNumber chartFirst = std::max(first, last - (kMaxChartDays - 1));
  data.set("cut", chartFirst != first);
  data.set("chartFirst", formatDate(chartFirst));
  data.set("svg", activitySvg(chartFirst, last, perDay));
  return data;
}

void operationlog(PageEnv& env, const Site& site) {
  signedInPageGuard(env, site);
  const LogFilter filter = readFilter(env);
  if (filter.error.empty()) {
    if (const auto download =
            openTableDownload(env.response, requestField(env, "format"),
                              "operationlog-" + formatDate(localDay(siteNow(site))))) {
      exportLog(*download, site, filter);
      return;
    }
  }
  const bool printView = requestField(env, "print") == "1";
  const std::int64_t requested = printView ? 1 : Pager::requestedPage(env.request);

  auto db = openSiteDatabase(site);
  // Without a filter the report reads the whole log as it always has; a filter that cannot be
  // applied shows its message over an empty report.
  // The print view reads its own rows, all of them.
  const ListPage listed =
      !filter.error.empty() || printView
          ? ListPage{Pager(requested, kEntriesPerPage, 0, filter.linkBase()), {}}
      : filter.any() ? filteredLogPage(*db, requested, filter)
                     : listPage(*db, requested, kEntriesPerPage, filter.linkBase(), sql::kCountLog,
                                sql::kPageLog);
  mustache::data entries{mustache::data::type::list};
  for (const store::Row& columns : listed.rows) entries.push_back(logEntry(columns));

  mustache::data hidden{mustache::data::type::list};
  std::string caption;
  for (const auto& [name, value] : filter.fields()) {
    mustache::data field;
    field.set("name", name);
    field.set("value", value);
    hidden.push_back(field);
  }
  if (filter.error.empty() && filter.any()) {
    // What the printed page was filtered by, under its title.
    if (!filter.from.empty() || !filter.to.empty()) {
      caption += (filter.from.empty() ? "…" : filter.from) + " 至 " +
                 (filter.to.empty() ? "…" : filter.to);
    }
    for (const std::string* part : {&filter.operation, &filter.keywords}) {
      if (part->empty()) continue;
      if (!caption.empty()) caption += " · ";
      caption += part == &filter.keywords ? "关键字：" + *part : *part;
    }
  }

  static const Template page("operationlog.mustache");
  mustache::data data;
  data.set("entries", entries);
  data.set("printHref", filter.linkBase() + "print=1");
  if (printView) {
    data.set("printView", true);
    addPrintedEntries(data, *db, filter);
  }
  setSiteData(data, siteSettings(site));
  data.set("printedAt", HttpServer::formatLocalDateTime(siteNow(site)));
  data.set("from", filter.from);
  data.set("to", filter.to);
  data.set("lendSelected", filter.operation == sql::kOperationLend);
  data.set("returnSelected", filter.operation == sql::kOperationReturn);
  data.set("keywords", filter.keywords);
  data.set("hiddenFilters", hidden);
  // Set only when there is something to say: the template's sections take any text as true.
  if (!caption.empty()) data.set("caption", caption);
  if (!filter.error.empty()) data.set("filterError", filter.error);
  if (reportsOn(site) && !printView) {
    data.set("tools", true);
    data.set("csvHref", csvHref(filter.linkBase()));
    data.set("xlsxHref", xlsxHref(filter.linkBase()));
    if (filter.error.empty()) data.set("activity", activity(*db, site, filter));
  }
  listed.pager.addTo(data);
  env.print(page.render(data));
}

}  // namespace

void registerOperationLogPages(HttpServer::Registry& registry, const Site& site) {
  registry.add("/operationlog.vexa", [site](PageEnv& env) { operationlog(env, site); });
}

}  // namespace pages
