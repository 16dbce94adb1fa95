// The read-only list pages of the operators: viewbooks (every record book and its lending state)
// and viewdetail (one book's lending and return events).
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "HttpServer/HttpDate.h"
#include "HttpServer/UrlCodec.h"
#include "pages/Dates.h"
#include "pages/Guards.h"
#include "pages/Overdue.h"
#include "pages/Pager.h"
#include "pages/Pages.h"
#include "pages/Partials.h"
#include "pages/TableDownload.h"
#include "pages/Templates.h"
#include "store/AdminLog.h"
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

// Every book of the list, in the list's order, as a download.
void exportBooks(TableDownload& out, const Site& site, const std::string& keyword,
                 const OverdueRule& rule, bool overdueOnly) {
  out.record({"姓名", "记录簿编号", "借出时间", "借出事由", "借出天数", "超期", "借出人员工号",
              "借出人姓名", "借出人电话"});
  const store::Params params{keyword, store::containsPattern(keyword),
                             overdueOnly ? store::Param(*rule.cutoff) : store::Param(nullptr),
                             std::string(sql::kOperationLend)};
  // The connection goes back before the client has read the rest.
  openSiteDatabase(site)->forEachRow(sql::kExportBooks, params, [&](const store::Row& columns) {
    const std::string timeBorrow = columnText(columns, "TimeBorrow");
    const std::optional<std::int64_t> days =
        timeBorrow.empty() ? std::nullopt : daysSince(timeBorrow, rule.today);
    out.record({columnText(columns, "Name"), columnText(columns, "CID"), timeBorrow,
                columnText(columns, "BorrowReason"), days ? std::to_string(*days) : std::string(),
                rule.isOverdue(timeBorrow) ? "是" : "", columnText(columns, "CIDBorrow"),
                columnText(columns, "NameBorrow"), columnText(columns, "BorrowerMobile")});
  });
  out.finish();
}

// The cells of who holds a lent-out book, from its newest lending: the borrower, and for the
// overdue view the days out and the borrower's phone.
void setHolderCells(mustache::data& row, store::Database& db, const store::Row& columns,
                    const OverdueRule& rule) {
  const std::string timeBorrow = columnText(columns, "TimeBorrow");
  std::optional<store::Row> lend;
  if (!timeBorrow.empty()) {
    lend = db.stepQuery(sql::kNewestLend,
                        {columnText(columns, "CID"), std::string(sql::kOperationLend)});
  }
  row.set("borrowerBlank", !lend);
  row.set("borrowerName", lend ? columnText(*lend, "NameBorrow") : std::string());
  row.set("borrowerCid", lend ? columnText(*lend, "CIDBorrow") : std::string());
  setCell(row, "borrowerMobile", lend ? *lend : store::Row::object(), "BorrowerMobile");
  const std::optional<std::int64_t> days =
      timeBorrow.empty() ? std::nullopt : daysSince(timeBorrow, rule.today);
  row.set("daysOut", days ? std::to_string(*days) : std::string());
}

// The printed sheet of the books out (with `overdueOnly`, the overdue ones) that the keyword
// finds: every one of them, or past kMaxPrintedRows none and a pointer to the CSV.
void printBooks(PageEnv& env, const Site& site, const std::string& keyword, const OverdueRule& rule,
                bool overdueOnly, const std::string& linkBase) {
  const store::Params filter{overdueOnly ? store::Param(*rule.cutoff) : store::Param(nullptr),
                             keyword, store::containsPattern(keyword),
                             std::string(sql::kOperationLend)};
  store::Params params = filter;
  params.push_back(kMaxPrintedRows + 1);
  auto db = openSiteDatabase(site);
  const std::vector<store::Row> rows = db->getTable(sql::kPrintLentBooks, params);

  mustache::data data;
  mustache::data books{mustache::data::type::list};
  if (static_cast<std::int64_t>(rows.size()) > kMaxPrintedRows) {
    data.set("tooMany", std::to_string(countRows(*db, sql::kCountPrintLentBooks, filter)));
    data.set("maxPrinted", std::to_string(kMaxPrintedRows));
    data.set("csvHref", csvHref(linkBase));
    data.set("xlsxHref", xlsxHref(linkBase));
    data.set("printHref", linkBase + "print=1");
  } else {
    for (const store::Row& columns : rows) {
      mustache::data row = columnTexts(columns, {{"name", "Name"},
                                                 {"cid", "CID"},
                                                 {"timeBorrow", "TimeBorrow"},
                                                 {"reason", "BorrowReason"}});
      setHolderCells(row, *db, columns, rule);
      books.push_back(row);
    }
    data.set("autoPrint", true);
  }
  static const Template page("viewbooksprint.mustache");
  data.set("title", overdueOnly ? "超期记录簿清单" : "借出记录簿清单");
  data.set("date", formatDate(rule.today));
  // Set only when there is one: the template's sections take any text as true.
  if (!keyword.empty()) data.set("keywords", keyword);
  data.set("count", std::to_string(rows.size()));
  data.set("books", books);
  data.set("printedAt", HttpServer::formatLocalDateTime(siteNow(site)));
  setSiteData(data, siteSettings(site));
  env.print(page.render(data));
}

// The administrator sees the list and the history read only, under the administrator's menu.
void viewbooks(PageEnv& env, const Site& site) {
  const std::optional<Actor> actor = guard(env, site, "viewbooks.vexa");
  const std::string keyword = env.request.query("keywords").value_or(std::string());
  const OverdueRule rule(site);
  // "只看超期" exists only while the marking is on.
  const bool overdueOnly = rule.cutoff && requestField(env, "overdue") == "1";
  if (const auto download = openTableDownload(env.response, requestField(env, "format"),
                                              "viewbooks-" + formatDate(rule.today))) {
    exportBooks(*download, site, keyword, rule, overdueOnly);
    return;
  }
  const std::string linkBase = Pager::linkBase(
      "viewbooks.vexa", {{"keywords", keyword}, {"overdue", overdueOnly ? "1" : ""}});
  if (requestField(env, "print") == "1") {
    printBooks(env, site, keyword, rule, overdueOnly, linkBase);
    return;
  }
  const std::int64_t requested = Pager::requestedPage(env.request);

  auto db = openSiteDatabase(site);
  const std::string lend(sql::kOperationLend);
  // A keyword that names a person who holds books now finds those books too; the search indexes
  // know nothing of holders, so then every row is read.
  const bool holder =
      !overdueOnly && !keyword.empty() && countRows(*db, sql::kCountBooksHeld, {keyword, lend}) > 0;
  const ListPage listed = whileClientWaits(env, *db, [&] {
    return overdueOnly ? listPage(*db, requested, kBooksPerPage, linkBase,
                                  sql::kCountOverdueBooksFiltered, sql::kPageOverdueBooks,
                                  {*rule.cutoff, keyword, store::containsPattern(keyword), lend})
           : holder
               ? listPage(*db, requested, kBooksPerPage, linkBase, sql::kCountBooksOrHeld,
                          sql::kPageBooksOrHeld, {store::containsPattern(keyword), keyword, lend})
               : keywordListPage(*db, keyword, requested, kBooksPerPage, linkBase,
                                 {.count = sql::kCountBooks,
                                  .countFiltered = sql::kCountBooksFiltered,
                                  .page = sql::kPageBooks,
                                  .pageBackward = sql::kPageBooksBackward,
                                  .pageFiltered = sql::kPageBooksFiltered,
                                  .pageFilteredBackward = sql::kPageBooksFilteredBackward,
                                  .countGram = sql::kCountBookGram,
                                  .gramRows = sql::kBookGramRows,
                                  .countSearched = sql::kCountBooksSearched,
                                  .pageSearched = sql::kPageBooksSearched});
  });

  mustache::data books{mustache::data::type::list};
  for (const store::Row& columns : listed.rows) {
    mustache::data row;
    setCell(row, "name", columns, "Name");
    setCell(row, "cid", columns, "CID");
    setCell(row, "timeBorrow", columns, "TimeBorrow");
    setCell(row, "reason", columns, "BorrowReason");
    setHolderCells(row, *db, columns, rule);
    row.set("overdue", rule.isOverdue(columnText(columns, "TimeBorrow")));
    row.set("historyHref",
            "viewdetail.vexa?cid=" + HttpServer::percentEncode(columnText(columns, "CID")));
    books.push_back(row);
  }

  static const Template page("viewbooks.mustache");
  mustache::data data = workingPageData(navItemsFor(actor->role, "viewbooks.vexa"), std::nullopt);
  data.set("keywords", keyword);
  data.set("books", books);
  data.set("overdueFilter", rule.cutoff.has_value());
  data.set("overdueOnly", overdueOnly);
  data.set("tools", reportsOn(site));
  data.set("csvHref", csvHref(linkBase));
  data.set("xlsxHref", xlsxHref(linkBase));
  data.set("printHref", linkBase + "print=1");
  setSiteData(data, siteSettings(site));
  listed.pager.addTo(data);
  env.print(page.render(data));
}

void viewdetail(PageEnv& env, const Site& site) {
  const std::optional<Actor> actor = guard(env, site, "viewdetail.vexa");
  const std::string cid = env.request.query("cid").value_or(std::string());
  if (cid.empty()) {
    env.print(kMissingCidText);
    return;
  }
  const std::int64_t requested = Pager::requestedPage(env.request);

  auto db = openSiteDatabase(site);
  const std::optional<store::Row> owner = db->stepQuery(sql::kLookupName, {cid});
  // A renumbered book keeps its events under its former numbers, which the administration log
  // names; the book's row is the same row under every number.
  std::vector<store::FormerNumber> former;
  if (owner) {
    if (const std::optional<store::Row> row = db->stepQuery(sql::kBookRowNumber, {cid})) {
      former = store::formerBookNumbers(*db, row->at("AutoID").get<std::int64_t>(), cid);
    }
  }
  const store::Params history =
      former.empty() ? store::Params{cid} : store::Params{store::historyRanges(cid, former)};
  const Pager pager(
      requested, kEventsPerPage,
      countRows(*db, former.empty() ? sql::kCountHistory : sql::kCountHistoryRanges, history),
      Pager::linkBase("viewdetail.vexa", {{"cid", cid}}));
  // The one event that may be undone, for those who may undo.
  std::string undoable;
  if (owner && mayUse(actor->role, "undoevent.vexa")) {
    if (const std::optional<store::Row> newest = db->stepQuery(sql::kNewestStandingEvent, {cid})) {
      undoable = columnText(*newest, "AutoID");
    }
  }

  mustache::data events{mustache::data::type::list};
  bool undoShown = false;
  store::Params pageParams = history;
  pageParams.insert(pageParams.end(), {pager.maxPerPage(), pager.offset()});
  for (const store::Row& columns :
       db->getTable(former.empty() ? sql::kPageHistory : sql::kPageHistoryRanges, pageParams)) {
    mustache::data event = columnTexts(columns, {{"autoId", "AutoID"},
                                                 {"timeOp", "TimeOP"},
                                                 {"operation", "Operation"},
                                                 {"undoneOperation", "UndoneOperation"},
                                                 {"operatorName", "NameOperator"},
                                                 {"borrowerName", "NameBorrow"},
                                                 {"reason", "BorrowReason"}});
    event.set("undone", !columnText(columns, "UndoneBy").empty());
    // Set only under a former number: the template's sections take any text as true.
    if (const std::string under = columnText(columns, "CIDBook"); !under.empty() && under != cid) {
      event.set("formerCid", under);
    }
    const bool undoHere = !undoable.empty() && columnText(columns, "AutoID") == undoable;
    event.set("undoable", undoHere);
    undoShown = undoShown || undoHere;
    events.push_back(event);
  }

  static const Template page("viewdetail.mustache");
  mustache::data data;
  data.set("cid", cid);
  data.set("ownerName", owner ? columnText(*owner, "Name") : std::string());
  if (!former.empty()) {
    // Oldest first, each once: a book may have gone back to a number it had.
    std::vector<std::string> numbers;
    std::string shown;
    for (const store::FormerNumber& number : former) {
      if (std::find(numbers.begin(), numbers.end(), number.cid) != numbers.end()) continue;
      shown += (numbers.empty() ? "" : "、") + number.cid;
      numbers.push_back(number.cid);
    }
    data.set("formerCids", shown);
  }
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
