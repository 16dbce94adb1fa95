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
#include "pages/LogFilter.h"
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

// The chart's range when the filter names no day: the last 30 days.
constexpr std::int64_t kDefaultChartDays = 30;

const LogFilterForm& reportFilterForm() {
  static const LogFilterForm form{
      .path = "operationlog.vexa",
      .operations = {sql::kOperationLend, sql::kOperationReturn},
      .operationError = "事件只能是借出或归还",
      .operationTitle = "事件",
      .allOperations = "全部事件",
      .keywordHint = "员工号/姓名",
  };
  return form;
}

// The report's page without a filter: the kept count, and the page's events by their AutoIDs
// where those have no gap (the log is only appended to), else read from the nearer end. Counted
// anew where the kept count may be off.
ListPage wholeLogPage(store::Database& db, std::int64_t requested, std::string linkBase) {
  std::optional<store::Row> kept;
  try {
    kept = db.stepQuery(sql::kKeptLogCount);
  } catch (const store::DatabaseError&) {
    // Another tool dropped the kept count's table: counted below (the next start makes it anew).
    if (db.stepQuery(sql::kSchemaObject, {std::string("LogCount")})) throw;
  }
  const std::string countColumn(sql::kCountColumn);
  if (!kept || !kept->contains(countColumn) ||
      kept->value("triggers", std::int64_t{0}) != sql::kLogCountTriggers) {
    return listPageFromNearerEnd(db, requested, kLogEntriesPerPage, std::move(linkBase),
                                 countRows(db, sql::kCountLog), sql::kPageLog,
                                 sql::kPageLogBackward);
  }
  const auto count = kept->at(countColumn).get<std::int64_t>();
  const auto first = kept->value("first", std::int64_t{0});
  const auto last = kept->value("last", std::int64_t{0});
  if (count == 0 || last - first + 1 != count) {
    return listPageFromNearerEnd(db, requested, kLogEntriesPerPage, std::move(linkBase), count,
                                 sql::kPageLog, sql::kPageLogBackward);
  }
  Pager pager(requested, kLogEntriesPerPage, count, std::move(linkBase));
  const std::int64_t offset = pager.offset();
  const std::int64_t end = std::min(offset + pager.maxPerPage(), count);
  std::vector<store::Row> rows = db.getTable(sql::kPageLogRange, {last - end, last - offset});
  return {std::move(pager), std::move(rows)};
}

// The page of the report's events that LIKE finds with every filter: read from the nearer end.
ListPage scannedLogPage(store::Database& db, std::int64_t requested, const LogFilter& filter) {
  return listPageFromNearerEnd(db, requested, kLogEntriesPerPage, filter.linkBase(),
                               countRows(db, sql::kCountLogFiltered, filter.params()),
                               sql::kPageLogFiltered, sql::kPageLogFilteredBackward,
                               filter.params());
}

// filteredLogPage() through the search indexes; what they cannot answer goes to LIKE.
ListPage searchedLogPage(store::Database& db, std::int64_t requested, const LogFilter& filter,
                         store::KeywordSearch search, bool keywordOnly) {
  using Kind = store::KeywordSearch::Kind;
  // The events past the index's mark are found by this pattern.
  const std::string pattern = store::containsPattern(filter.keywords);
  if (keywordOnly && search.kind == Kind::kGrams) {
    return listPageFromNearerEnd(db, requested, kLogEntriesPerPage, filter.linkBase(),
                                 countRows(db, sql::kCountLogGram, {search.gram, pattern}),
                                 sql::kPageLogFiltered, sql::kPageLogFilteredBackward,
                                 filter.params());
  }
  if (keywordOnly && search.kind == Kind::kTrigrams && search.exact) {
    return listPageFromNearerEnd(db, requested, kLogEntriesPerPage, filter.linkBase(),
                                 countRows(db, sql::kCountLogSearch, {search.match, pattern}),
                                 sql::kPageLogSearch, sql::kPageLogSearchBackward,
                                 {search.match, pattern});
  }
  if (search.kind == Kind::kTrigrams) {
    store::chooseRarestTrigrams(db, sql::kLogGramRows, search);
    store::Params params = filter.params();
    params.push_back(search.match);
    return listPageFromNearerEnd(db, requested, kLogEntriesPerPage, filter.linkBase(),
                                 countRows(db, sql::kCountLogSearchFiltered, params),
                                 sql::kPageLogSearchFiltered, sql::kPageLogSearchFilteredBackward,
                                 params);
  }
  return scannedLogPage(db, requested, filter);
}

// The report's page for a filter without error, the keyword found through the search indexes
// where they answer it; a keyword alone reads its last page as fast as its first.
ListPage filteredLogPage(store::Database& db, std::int64_t requested, const LogFilter& filter) {
  const store::KeywordSearch search = store::keywordSearch(filter.keywords);
  const bool keywordOnly = filter.from.empty() && filter.to.empty() && filter.operation.empty();
  using Kind = store::KeywordSearch::Kind;
  if (search.kind == Kind::kGrams || search.kind == Kind::kTrigrams) {
    if (std::optional<ListPage> page = throughSearchIndexes(db, [&]() -> std::optional<ListPage> {
          return searchedLogPage(db, requested, filter, search, keywordOnly);
        })) {
      return std::move(*page);
    }
  }
  return scannedLogPage(db, requested, filter);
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
    const store::Params params = filter.params(kMaxPrintedRows + 1);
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
  guard(env, site, "operationlog.vexa");
  const LogFilter filter = readLogFilter(env, reportFilterForm());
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
          ? ListPage{Pager(requested, kLogEntriesPerPage, 0, filter.linkBase()), {}}
      : filter.any()
          ? whileClientWaits(env, *db, [&] { return filteredLogPage(*db, requested, filter); })
          : wholeLogPage(*db, requested, filter.linkBase());
  mustache::data entries{mustache::data::type::list};
  for (const store::Row& columns : listed.rows) entries.push_back(logEntry(columns));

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
  addLogFilterData(data, filter);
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
