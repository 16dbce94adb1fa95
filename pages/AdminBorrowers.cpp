// The register of borrowers who own no record book: the page adminborrowers and its action
// service adminborrowersaction, on the same inline editor as the book list.
#include <cstdint>
#include <string>

#include "pages/AdminTable.h"
#include "pages/Guards.h"
#include "pages/Import.h"
#include "pages/Pager.h"
#include "pages/Pages.h"
#include "pages/Partials.h"
#include "pages/Templates.h"
#include "store/AdminLog.h"
#include "store/Statements.h"

namespace pages {

namespace {

using HttpServer::PageEnv;
namespace mustache = kainjow::mustache;
namespace sql = store::sql;

constexpr std::int64_t kBorrowersPerPage = 15;

// Drives both the action service and the import, so both work from the same statements, field
// limits and log columns. `fields` and `logged` must keep the same order: saveRow reads the values
// by `fields`, then pairs them by index with `logged`, so cid belongs to CID, name to Name, and so
// on. An edit binds the values in that order with the row number last. The empty keepOnDelete lets
// deleteRow remove a borrower without asking first, and the null beforeWrite means that saveRow
// writes the values without a further step.
const AdminTable& borrowerTable() {
  static const AdminTable table{
      .service = "adminborrowersaction.vexa",
      .duplicateOnEdit = sql::kBorrowerDuplicateOnEdit,
      .edit = sql::kEditBorrower,
      .duplicateOnAdd = sql::kBorrowerDuplicateOnAdd,
      .add = sql::kAddBorrower,
      .newRowNumber = sql::kNewBorrowerRowNumber,
      .remove = sql::kDeleteBorrower,
      .keepOnDelete = {},
      .keepAlert = {},
      .fields = {kCidField, "name", "department", "mobile"},
      .logTable = store::kAdminBorrowers,
      .rowByNumber = sql::kBorrowerByRow,
      .logged = {{"CID", "员工号"}, {"Name", "姓名"}, {"Department", "部门"}, {"Mobile", "电话"}},
      .rules = {{"name", "姓名", kMaxNameCharacters, true},
                {"department", "部门", kMaxFieldCharacters, false},
                {"mobile", "电话", kMaxFieldCharacters, false}},
      .beforeWrite = nullptr,
      .importFind = sql::kImportFindBorrower,
      .importChange = sql::kImportChangeBorrower};
  return table;
}

void adminborrowers(PageEnv& env, const Site& site) {
  guard(env, site, "adminborrowers.vexa");
  const std::string keywords = requestField(env, "keywords");
  const std::int64_t requested = Pager::requestedPage(env.request);

  auto db = openSiteDatabase(site);
  // A staff-sized register: LIKE reads it whole, no search index needed.
  const std::string linkBase = Pager::linkBase("adminborrowers.vexa", {{"keywords", keywords}});
  // Passed twice below, once for each of two parameters of the filtered statements.
  const std::string pattern = store::containsPattern(keywords);
  // Without keywords the plain statements run, which take no parameters; either way the link base
  // carries the keywords, so that the pager's links stay within the same search.
  const ListPage listed =
      keywords.empty()
          ? listPage(*db, requested, kBorrowersPerPage, linkBase, sql::kCountBorrowers,
                     sql::kPageBorrowers)
          : listPage(*db, requested, kBorrowersPerPage, linkBase, sql::kCountBorrowersFiltered,
                     sql::kPageBorrowersFiltered, {pattern, pattern});

  mustache::data data = adminPageData(
      AdminPage::kBorrowers, listed.rows,
      {{"name", "Name"}, {"cid", "CID"}, {"department", "Department"}, {"mobile", "Mobile"}});
  // The text as it was requested, not the LIKE pattern made from it.
  data.set("keywords", keywords);
  data.set("importUrl", "adminborrowersimport.vexa");
  setSiteData(data, siteSettings(site));
  // Made at the first request and kept for later ones.
  static const Template page("adminborrowers.mustache");
  listed.pager.addTo(data);
  env.print(page.render(data));
}

}  // namespace

// Each handler captures its own copy of `site`, so it doesn't depend on the caller's object living
// on.
void registerAdminBorrowerPages(HttpServer::Registry& registry, const Site& site) {
  registry.add("/adminborrowers.vexa", [site](PageEnv& env) { adminborrowers(env, site); });
  registry.add("/adminborrowersaction.vexa",
               [site](PageEnv& env) { runAdminAction(env, site, borrowerTable()); });
  // The import takes the same table as the action service, but is told its own page name, since
  // the table's `service` names the other one.
  registry.add("/adminborrowersimport.vexa", [site](PageEnv& env) {
    runImport(env, site, borrowerTable(), "adminborrowersimport.vexa");
  });
}

}  // namespace pages
