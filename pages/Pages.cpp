/*
 * Holds what the page handlers share: registration, the site's settings and clock, database
 * access, request fields, paged lists and JSON replies. The list functions go from a row count
 * through a Pager to one page of rows, and differ in the statement that finds the rows and the end
 * it reads from. A keyword list tries the search indexes where they can answer, and otherwise
 * reads by pattern.
 */
#include "pages/Pages.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "HttpServer/WaitHint.h"
#include "store/Schema.h"
#include "store/Statements.h"

namespace pages {

void registerPages(HttpServer::Registry& registry, const Site& site) {
  registerAuthPages(registry, site);
  registerLendingPages(registry, site);
  registerOperatePages(registry, site);
  registerAdminUserPages(registry, site);
  registerAdminOperatorPages(registry, site);
  registerAdminBorrowerPages(registry, site);
  registerListPages(registry, site);
  registerOperationLogPages(registry, site);
  registerUndoPages(registry, site);
  registerBackupPages(registry, site);
  registerPasswordPages(registry, site);
  registerAdminLogPages(registry, site);
  registerLabelPages(registry, site);
}

SiteSettings siteSettings(const Site& site) {
  return site.settings ? site.settings() : SiteSettings{};
}

std::int64_t overdueDays(const Site& site) { return siteSettings(site).overdueDays; }

bool reportsOn(const Site& site) { return siteSettings(site).reports; }

std::time_t siteNow(const Site& site) { return site.clock ? site.clock() : std::time(nullptr); }

store::ConnectionPool::Lease openSiteDatabase(const Site& site) {
  return site.databases->take(site.home / "vazur.db");
}

void writeSiteDatabase(const Site& site, std::function<void(store::Database&)> work) {
  // Mostly a wait for the commit's sync, during which the accepting loop may need another thread.
  HttpServer::WaitScope waiting;
  site.databases->writeTogether(site.home / "vazur.db", std::move(work));
}

void requireFormPost(HttpServer::PageEnv& env) {
  if (!env.request.post) env.response.error(kIllegalRequestText);
}

// An absent field, an empty one and a request without a form body all give the empty text;
// requireFormPost() is what tells the last case apart.
std::string formField(const HttpServer::PageEnv& env, const std::string& name) {
  if (!env.request.post) return {};
  auto found = env.request.post->find(name);
  return found == env.request.post->end() ? std::string() : found->second;
}

std::string requestField(const HttpServer::PageEnv& env, std::string_view name) {
  return env.request.query(name).value_or(std::string());
}

// The statement has to name its result kCountColumn and give an integer. Anything else throws
// instead of counting as 0, which would pass for an empty list.
std::int64_t countRows(store::Database& db, std::string_view countSql,
                       const store::Params& params) {
  if (const std::optional<store::Row> row = db.stepQuery(countSql, params)) {
    const auto count = row->find(store::sql::kCountColumn);
    if (count != row->end() && count->is_number_integer()) return count->get<std::int64_t>();
  }
  // Only a statement that is no count statement gets here.
  throw std::logic_error("no count from: " + std::string(countSql));
}

ListPage listPage(store::Database& db, std::int64_t requested, std::int64_t maxPerPage,
                  std::string linkBase, std::string_view countSql, std::string_view pageSql,
                  const store::Params& filter) {
  // The count comes first because the Pager clamps with it: page 9 of 45 rows at 20 becomes page
  // 3, so the statement skips 40.
  Pager pager(requested, maxPerPage, countRows(db, countSql, filter), std::move(linkBase));
  store::Params pageParams = filter;
  // Limit and offset follow the filter's values, and the page statement must take them in that
  // order.
  pageParams.insert(pageParams.end(), {pager.maxPerPage(), pager.offset()});
  std::vector<store::Row> rows = db.getTable(pageSql, pageParams);
  return {std::move(pager), std::move(rows)};
}

std::optional<ListPage> throughSearchIndexes(
    store::Database& db, const std::function<std::optional<ListPage>()>& search) {
  // Missing (while the service makes them) or damaged, they would answer wrong or fail.
  if (store::searchIndexState(db).kind != store::SearchIndexState::Kind::kWhole)
    return std::nullopt;
  try {
    return search();
  } catch (const store::DatabaseError&) {
    // Damaged since the look above: every row is read instead (the service makes them anew).
    // Any other failure is the page's.
    if (store::searchIndexState(db).kind != store::SearchIndexState::Kind::kWhole) {
      return std::nullopt;
    }
    // With the indexes whole the cause lies elsewhere, such as the stop set by whileClientWaits(),
    // which has to see the failure itself.
    throw;
  }
}

ListPage whileClientWaits(HttpServer::PageEnv& env, store::Database& db,
                          const std::function<ListPage()>& work) {
  db.stopWhen([&env] { return env.response.clientGone(); });
  try {
    ListPage page = work();
    // The condition refers to env, and a pooled connection can outlast the request, so it comes
    // off before the page is returned.
    db.stopWhen({});
    return page;
  } catch (const store::DatabaseError& failure) {
    db.stopWhen({});
    // Of the failures caught here, only a stop closes the response; each is thrown on, so the
    // caller does not go on to render.
    if (failure.code() == store::kStoppedCode) env.response.close();
    throw;
  }
}

ListPage keywordListPage(store::Database& db, const std::string& keyword, std::int64_t requested,
                         std::int64_t maxPerPage, std::string linkBase,
                         const KeywordStatements& statements) {
  if (keyword.empty()) {
    return listPageFromNearerEnd(db, requested, maxPerPage, std::move(linkBase),
                                 countRows(db, statements.count), statements.page,
                                 statements.pageBackward);
  }
  const std::string pattern = store::containsPattern(keyword);
  store::KeywordSearch search = store::keywordSearch(keyword);
  // linkBase is copied in here, not moved, because the scan below still needs it when this yields
  // nothing.
  const auto indexed = [&]() -> std::optional<ListPage> {
    if (search.kind == store::KeywordSearch::Kind::kGrams) {
      return listPageFromNearerEnd(
          db, requested, maxPerPage, linkBase, countRows(db, statements.countGram, {search.gram}),
          statements.pageFiltered, statements.pageFilteredBackward, {pattern, pattern});
    }
    if (search.kind == store::KeywordSearch::Kind::kTrigrams) {
      // This may change search, so match is read only afterwards.
      store::chooseRarestTrigrams(db, statements.gramRows, search);
      return listPage(db, requested, maxPerPage, linkBase, statements.countSearched,
                      statements.pageSearched, {search.match, pattern, pattern});
    }
    return std::nullopt;
  };
  if (search.kind != store::KeywordSearch::Kind::kScan) {
    if (std::optional<ListPage> page = throughSearchIndexes(db, indexed)) return std::move(*page);
  }
  return listPage(db, requested, maxPerPage, std::move(linkBase), statements.countFiltered,
                  statements.pageFiltered, {pattern, pattern});
}

// Skips from whichever end is closer. With 95 rows at 20, page 5 holds rows 80 to 95 and none
// follow, so it is read backward with limit 15 and skip 0; page 2 has 20 before and 55 after and
// is read forward. The rows are returned as read, so backwardSql must itself give them in list
// order, and a count that differs from what the statements find shifts a backward page.
ListPage listPageFromNearerEnd(store::Database& db, std::int64_t requested, std::int64_t maxPerPage,
                               std::string linkBase, std::int64_t count, std::string_view pageSql,
                               std::string_view backwardSql, const store::Params& filter) {
  Pager pager(requested, maxPerPage, count, std::move(linkBase));
  if (count == 0) return {std::move(pager), {}};
  // The page holds the rows [offset, end) of the list; more rows before it than after it means
  // the far end is nearer.
  const std::int64_t offset = pager.offset();
  const std::int64_t end = std::min(offset + pager.maxPerPage(), count);
  const bool backward = offset > count - end;
  store::Params pageParams = filter;
  // No more rows than the page holds: a scan stops at its last row, not at the far end.
  pageParams.insert(pageParams.end(), {end - offset, backward ? count - end : offset});
  std::vector<store::Row> rows = db.getTable(backward ? backwardSql : pageSql, pageParams);
  return {std::move(pager), std::move(rows)};
}

// Null and a missing column both give the empty text, so a misspelt column name raises no error.
// Strings are taken directly because dump() would put them in quotes.
std::string columnText(const store::Row& row, const char* name) {
  auto found = row.find(name);
  if (found == row.end() || found->is_null()) return {};
  return found->is_string() ? found->get<std::string>() : found->dump();
}

// A key is set even for an empty text, which a template section takes as true, so an optional
// column needs handling apart, as logEntry() does with UndoOf.
kainjow::mustache::data columnTexts(
    const store::Row& row,
    std::initializer_list<std::pair<const char*, const char*>> keysAndColumns) {
  kainjow::mustache::data data;
  for (const auto& [key, column] : keysAndColumns) data.set(key, columnText(row, column));
  return data;
}

void keepNowhere(HttpServer::PageEnv& env) { env.response.headers["Cache-Control"] = "no-store"; }

// Prepares headers and format only; replyResult() and replyError() print the body and set no
// content type of their own.
void beginJsonReply(HttpServer::PageEnv& env) {
  keepNowhere(env);
  env.response.contentType = "text/json";
  env.response.jsonPrettyPrint = true;
}

void replyResult(HttpServer::PageEnv& env, std::string_view result) {
  env.print(nlohmann::json{{"result", result}});
}

void replyError(HttpServer::PageEnv& env, std::string_view alert) {
  env.print(nlohmann::json{{"result", "error"}, {"alert", alert}});
}

}  // namespace pages
