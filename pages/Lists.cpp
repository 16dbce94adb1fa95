// The read-only list pages of the operators: viewbooks (every record book and its lending state)
// and viewdetail (one book's lending and return events).
#include <optional>
#include <string>

#include "HttpServer/UrlCodec.h"
#include "pages/Csv.h"
#include "pages/Dates.h"
#include "pages/Guards.h"
#include "pages/Overdue.h"
#include "pages/Pager.h"
#include "pages/Pages.h"
#include "pages/Partials.h"
#include "pages/Templates.h"
#include "store/Statements.h"

namespace pages {

namespace {

using HttpServer::PageEnv;
namespace mustache = kainjow::mustache;
namespace sql = store::sql;

constexpr std::int64_t kBooksPerPage = 15;
constexpr std::int64_t kEventsPerPage = 20;

constexpr std::string_view kMissingCidText = "记录簿ID不能为空";

// Sets `key` to the column's text and `key`Blank to whether it is empty or NULL, for the cells
// that show a stand-in instead of nothing.
void setCell(mustache::data& row, const std::string& key, const store::Row& columns,
             const char* column) {
  std::string text = columnText(columns, column);
  row.set(key + "Blank", text.empty());
  row.set(key, std::move(text));
}

// Every book of the list, in the list's order, as a CSV download.
void exportBooks(PageEnv& env, const Site& site, const std::string& keyword,
                 const OverdueRule& rule, bool overdueOnly) {
  CsvWriter csv(env.response, "viewbooks-" + formatDate(rule.today) + ".csv");
  csv.record({"姓名", "记录簿编号", "借出时间", "借出事由", "借出天数", "超期"});
  const store::Params params{keyword, store::containsPattern(keyword),
                             overdueOnly ? store::Param(*rule.cutoff) : store::Param(nullptr)};
  // The connection goes back before the client has read the rest.
  openSiteDatabase(site)->forEachRow(sql::kExportBooks, params, [&](const store::Row& columns) {
    const std::string timeBorrow = columnText(columns, "TimeBorrow");
    const std::optional<std::int64_t> days =
        timeBorrow.empty() ? std::nullopt : daysSince(timeBorrow, rule.today);
    csv.record({columnText(columns, "Name"), columnText(columns, "CID"), timeBorrow,
                columnText(columns, "BorrowReason"), days ? std::to_string(*days) : std::string(),
                rule.isOverdue(timeBorrow) ? "是" : ""});
  });
  csv.finish();
}

// The administrator sees the list and the history read only, under the administrator's menu.
void viewbooks(PageEnv& env, const Site& site) {
  signedInPageGuard(env, site);
  const bool admin = administratorSignedIn(env);
  const std::string keyword = env.request.query("keywords").value_or(std::string());
  const OverdueRule rule(site);
  // "只看超期" exists only while the marking is on.
  const bool overdueOnly = rule.cutoff && requestField(env, "overdue") == "1";
  if (requestField(env, "format") == kCsvFormat) {
    exportBooks(env, site, keyword, rule, overdueOnly);
    return;
  }
  const std::int64_t requested = Pager::requestedPage(env.request);

  auto db = openSiteDatabase(site);
  const std::string linkBase = Pager::linkBase(
      "viewbooks.vexa", {{"keywords", keyword}, {"overdue", overdueOnly ? "1" : ""}});
  const ListPage listed =
      overdueOnly ? listPage(*db, requested, kBooksPerPage, linkBase,
                             sql::kCountOverdueBooksFiltered, sql::kPageOverdueBooks,
                             {*rule.cutoff, keyword, store::containsPattern(keyword)})
                  : keywordListPage(*db, keyword, requested, kBooksPerPage, linkBase,
                                    {.count = sql::kCountBooks,
                                     .countFiltered = sql::kCountBooksFiltered,
                                     .page = sql::kPageBooks,
                                     .pageFiltered = sql::kPageBooksFiltered,
                                     .pageFilteredBackward = sql::kPageBooksFilteredBackward,
                                     .countGram = sql::kCountBookGram,
                                     .countSearched = sql::kCountBooksSearched,
                                     .pageSearched = sql::kPageBooksSearched});

  mustache::data books{mustache::data::type::list};
  for (const store::Row& columns : listed.rows) {
    mustache::data row;
    setCell(row, "name", columns, "Name");
    setCell(row, "cid", columns, "CID");
    setCell(row, "timeBorrow", columns, "TimeBorrow");
    setCell(row, "reason", columns, "BorrowReason");
    row.set("overdue", rule.isOverdue(columnText(columns, "TimeBorrow")));
    row.set("historyHref",
            "viewdetail.vexa?cid=" + HttpServer::percentEncode(columnText(columns, "CID")));
    books.push_back(row);
  }

  static const Template page("viewbooks.mustache");
  mustache::data data = admin ? workingPageData(adminNavItems("viewbooks.vexa"), std::nullopt)
                              : workingPageData({{"借还操作", "operate.vexa", false},
                                                 {"记录查看", "viewbooks.vexa", true}},
                                                std::nullopt);
  data.set("keywords", keyword);
  data.set("books", books);
  data.set("overdueFilter", rule.cutoff.has_value());
  data.set("overdueOnly", overdueOnly);
  data.set("tools", reportsOn(site));
  data.set("csvHref", linkBase + "format=csv");
  setSiteData(data, siteSettings(site));
  listed.pager.addTo(data);
  env.print(page.render(data));
}

void viewdetail(PageEnv& env, const Site& site) {
  signedInPageGuard(env, site);
  const std::string cid = env.request.query("cid").value_or(std::string());
  if (cid.empty()) {
    env.print(kMissingCidText);
    return;
  }
  const std::int64_t requested = Pager::requestedPage(env.request);

  auto db = openSiteDatabase(site);
  const std::optional<store::Row> owner = db->stepQuery(sql::kLookupName, {cid});
  const Pager pager(requested, kEventsPerPage, countRows(*db, sql::kCountHistory, {cid}),
                    Pager::linkBase("viewdetail.vexa", {{"cid", cid}}));
  // The one event that may be undone, for those who may undo.
  std::string undoable;
  if (owner && mayUndoEvents(env)) {
    if (const std::optional<store::Row> newest = db->stepQuery(sql::kNewestStandingEvent, {cid})) {
      undoable = columnText(*newest, "AutoID");
    }
  }

  mustache::data events{mustache::data::type::list};
  bool undoShown = false;
  for (const store::Row& columns :
       db->getTable(sql::kPageHistory, {cid, pager.maxPerPage(), pager.offset()})) {
    mustache::data event = columnTexts(columns, {{"autoId", "AutoID"},
                                                 {"timeOp", "TimeOP"},
                                                 {"operation", "Operation"},
                                                 {"undoneOperation", "UndoneOperation"},
                                                 {"operatorName", "NameOperator"},
                                                 {"borrowerName", "NameBorrow"},
                                                 {"reason", "BorrowReason"}});
    event.set("undone", !columnText(columns, "UndoneBy").empty());
    const bool undoHere = !undoable.empty() && columnText(columns, "AutoID") == undoable;
    event.set("undoable", undoHere);
    undoShown = undoShown || undoHere;
    events.push_back(event);
  }

  static const Template page("viewdetail.mustache");
  mustache::data data;
  data.set("cid", cid);
  data.set("ownerName", owner ? columnText(*owner, "Name") : std::string());
  data.set("events", events);
  data.set("undo", undoShown);
  data.set("bookState", owner ? columnText(*owner, "TimeBorrow") : std::string());
  setSiteData(data, siteSettings(site));
  pager.addTo(data);
  env.print(page.render(data));
}

}  // namespace

void registerListPages(HttpServer::Registry& registry, const Site& site) {
  registry.add("/viewbooks.vexa", [site](PageEnv& env) { viewbooks(env, site); });
  registry.add("/viewdetail.vexa", [site](PageEnv& env) { viewdetail(env, site); });
}

}  // namespace pages
