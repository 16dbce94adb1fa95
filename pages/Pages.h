// What the page files of pages/ share: their registration, the database of the site, form
// fields and the JSON service reply. Internal to pages/; safe from any thread.
#pragma once

#include <functional>
#include <initializer_list>
#include <kainjow/mustache.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HttpServer/PageEnv.h"
#include "HttpServer/Registry.h"
#include "pages/Pager.h"
#include "pages/Site.h"
#include "store/Database.h"

namespace pages {

// Each group of pages registers its own paths.
void registerAuthPages(HttpServer::Registry& registry, const Site& site);
void registerLendingPages(HttpServer::Registry& registry, const Site& site);
void registerOperatePages(HttpServer::Registry& registry, const Site& site);
void registerAdminUserPages(HttpServer::Registry& registry, const Site& site);
void registerAdminOperatorPages(HttpServer::Registry& registry, const Site& site);
void registerAdminBorrowerPages(HttpServer::Registry& registry, const Site& site);
void registerListPages(HttpServer::Registry& registry, const Site& site);
void registerOperationLogPages(HttpServer::Registry& registry, const Site& site);
void registerUndoPages(HttpServer::Registry& registry, const Site& site);
void registerBackupPages(HttpServer::Registry& registry, const Site& site);
void registerPasswordPages(HttpServer::Registry& registry, const Site& site);
void registerAdminLogPages(HttpServer::Registry& registry, const Site& site);
void registerLabelPages(HttpServer::Registry& registry, const Site& site);

// The most rows a print view ("print=1") prints; a longer list is printed from its CSV.
inline constexpr std::int64_t kMaxPrintedRows = 5000;

// The answer to a request that should have been a URL-encoded form post.
inline constexpr std::string_view kIllegalRequestText = "非法请求!";

// A connection to the site's vazur.db for this request; it goes back to the site's pool (its
// open transaction rolled back) when the lease ends.
store::ConnectionPool::Lease openSiteDatabase(const Site& site);

// Runs `work` in a write transaction on the site's vazur.db that it may share with other
// requests' work (ConnectionPool::writeTogether); returns once it is on disk.
void writeSiteDatabase(const Site& site, std::function<void(store::Database&)> work);

// Ends the page with status 500 and "非法请求!" unless the request carries a URL-encoded form.
void requireFormPost(HttpServer::PageEnv& env);

// The form field `name` (lower case), or "" when the form lacks it.
std::string formField(const HttpServer::PageEnv& env, const std::string& name);

// The request field `name` (lower case) from the query string, else the form body; "" when
// neither has it.
std::string requestField(const HttpServer::PageEnv& env, std::string_view name);

// The count that a count statement (sql::kCountColumn) gives for `params`.
std::int64_t countRows(store::Database& db, std::string_view countSql,
                       const store::Params& params = {});

// One page of a list: its paging and its rows.
struct ListPage {
  Pager pager;
  std::vector<store::Row> rows;
};

// The page `requested` of the rows that `countSql` counts, `maxPerPage` to a page, read with
// `pageSql`; `filter` is bound to both, and the page statement takes the limit and the offset
// after it. Page links start with `linkBase`.
ListPage listPage(store::Database& db, std::int64_t requested, std::int64_t maxPerPage,
                  std::string linkBase, std::string_view countSql, std::string_view pageSql,
                  const store::Params& filter = {});

// listPage() with the count already read, for a page statement that can also read from the far
// end: `backwardSql` (the same parameters, the offset counted from the end, the rows in the
// list's order) reads a page nearer that end, so that the last page costs what the first does.
// No rows are read when `count` is 0.
ListPage listPageFromNearerEnd(store::Database& db, std::int64_t requested, std::int64_t maxPerPage,
                               std::string linkBase, std::int64_t count, std::string_view pageSql,
                               std::string_view backwardSql, const store::Params& filter = {});

// The statements of a list with the keyword filter: the plain ones for an empty keyword (the page
// also from the far end), else
// the Filtered ones, which take the keyword's pattern twice, or those of the search indexes
// (store::KeywordSearch): the gram count with the Filtered pages, or the Searched pair, which
// takes the search's match (its trigrams chosen by the gram rows) before the two patterns.
struct KeywordStatements {
  std::string_view count;
  std::string_view countFiltered;
  std::string_view page;
  std::string_view pageBackward;
  std::string_view pageFiltered;
  std::string_view pageFilteredBackward;
  std::string_view countGram;
  std::string_view gramRows;
  std::string_view countSearched;
  std::string_view pageSearched;
};

// What `search` finds through the keyword search indexes; nullopt when they are missing or
// damaged (or found so after `search` failed), for the caller to read every row instead.
std::optional<ListPage> throughSearchIndexes(
    store::Database& db, const std::function<std::optional<ListPage>()>& search);

// Runs `work`, a page's reading of `db`, so that its statements stop once the client of `env`
// has hung up; the page then ends unanswered.
ListPage whileClientWaits(HttpServer::PageEnv& env, store::Database& db,
                          const std::function<ListPage()>& work);

// listPage() over the statements that `keyword` calls for.
ListPage keywordListPage(store::Database& db, const std::string& keyword, std::int64_t requested,
                         std::int64_t maxPerPage, std::string linkBase,
                         const KeywordStatements& statements);

// The text of column `name` in `row`; "" for NULL.
std::string columnText(const store::Row& row, const char* name);

// Template data of one result row: each key set to the text of its column ("" for NULL).
kainjow::mustache::data columnTexts(
    const store::Row& row,
    std::initializer_list<std::pair<const char*, const char*>> keysAndColumns);

// Marks the answer as one the browser keeps nowhere: it shows what only a signed-in user may see.
void keepNowhere(HttpServer::PageEnv& env);

// Sets "backupLine", the text of when the newest backup was written (or that there is none), and
// "backupStale", whether that is too long ago, for the administrator's book list.
void setBackupLine(kainjow::mustache::data& data, const Site& site);

// Sets the reply type "text/json" and pretty printing; no service answer is kept (keepNowhere).
void beginJsonReply(HttpServer::PageEnv& env);

// Writes {"result": `result`}.
void replyResult(HttpServer::PageEnv& env, std::string_view result);

// Writes {"result": "error", "alert": `alert`}.
void replyError(HttpServer::PageEnv& env, std::string_view alert);

}  // namespace pages
