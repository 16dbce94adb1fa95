// The printable report of the whole operation log: operationlog.
#include <string>

#include "pages/Guards.h"
#include "pages/Pager.h"
#include "pages/Pages.h"
#include "pages/Templates.h"
#include "store/Statements.h"

namespace pages {

namespace {

using HttpServer::PageEnv;
namespace mustache = kainjow::mustache;
namespace sql = store::sql;

constexpr std::int64_t kEntriesPerPage = 30;

void operationlog(PageEnv& env, const Site& site) {
  signedInPageGuard(env);
  const std::int64_t requested = Pager::requestedPage(env.request);

  auto db = openSiteDatabase(site);
  const Pager pager(requested, kEntriesPerPage, countRows(*db, sql::kCountLog),
                    Pager::linkBase("operationlog.vexa"));
  mustache::data entries{mustache::data::type::list};
  for (const store::Row& columns :
       db->getTable(sql::kPageLog, {pager.maxPerPage(), pager.offset()})) {
    entries.push_back(columnTexts(columns, {{"autoId", "AutoID"},
                                            {"timeOp", "TimeOP"},
                                            {"bookName", "NameBook"},
                                            {"operation", "Operation"},
                                            {"operatorName", "NameOperator"},
                                            {"borrowerName", "NameBorrow"},
                                            {"reason", "BorrowReason"}}));
  }

  static const Template page("operationlog.mustache");
  mustache::data data;
  data.set("entries", entries);
  pager.addTo(data);
  env.print(page.render(data));
}

}  // namespace

void registerOperationLogPages(HttpServer::Registry& registry, const Site& site) {
  registry.add("/operationlog.vexa", [site](PageEnv& env) { operationlog(env, site); });
}

}  // namespace pages
