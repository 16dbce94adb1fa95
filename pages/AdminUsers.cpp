// Record-book administration: the page adminusers and its action service adminusersaction.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "HttpServer/UrlCodec.h"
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

// Rows per page of the book list, whether or not a filter is set.
constexpr std::int64_t kBooksPerPage = 15;

// Answers an edit only; the refusal of a delete has its own text, `keepAlert` in bookTable.
constexpr std::string_view kLentRenumberAlert = "该记录簿已借出，归还后才能修改员工号";

// A book that is out keeps its number until it is back: its return and its history find it by
// that number.
std::optional<std::string> refuseRenumberingLentBook(store::Database& db, bool isEdit,
                                                     const store::Param& rowNumber,
                                                     const std::vector<bool>& /*sent*/,
                                                     std::vector<std::string>& values,
                                                     nlohmann::json& /*reply*/) {
  // `values.front()` is the new staff number only because bookTable lists kCidField first. An add
  // skips the query, as its row number means nothing. A row found means refusal, and since this
  // runs inside the write transaction, the answer still holds when the edit is written.
  if (isEdit && db.stepQuery(sql::kBookLentOutUnderOtherNumber, {rowNumber, values.front()})) {
    return std::string(kLentRenumberAlert);
  }
  return std::nullopt;
}

// One description serves both the action service and the import. It is built on the first call and
// constant afterwards, so concurrent requests can share it. `fields` and `logged` must keep the
// same order, which is also the order the statements bind. `rules` has its own: with a blank name
// and an overlong "rid", the refusal is about the name.
const AdminTable& bookTable() {
  static const AdminTable table{
      .service = "adminusersaction.vexa",
      .duplicateOnEdit = sql::kBookDuplicateOnEdit,
      .edit = sql::kEditBook,
      .duplicateOnAdd = sql::kBookDuplicateOnAdd,
      .add = sql::kAddBook,
      .newRowNumber = sql::kNewBookRowNumber,
      .remove = sql::kDeleteBook,
      // Its return could never be recorded.
      .keepOnDelete = sql::kBookLentOutByRow,
      .keepAlert = "该记录簿已借出，归还后才能删除",
      .fields = {kCidField, "rid", "name", "mobile"},
      .logTable = store::kAdminBooks,
      .rowByNumber = sql::kBookByRow,
      .logged = {{"CID", "员工号"}, {"RID", "身份证号"}, {"Name", "姓名"}, {"Mobile", "电话"}},
      .rules = {{"name", "姓名", kMaxNameCharacters, true},
                {"rid", "身份证号", kMaxFieldCharacters, false},
                {"mobile", "电话", kMaxFieldCharacters, false}},
      .beforeWrite = refuseRenumberingLentBook,
      .importFind = sql::kImportFindBook,
      .importChange = sql::kImportChangeBook};
  return table;
}

// Shows one page of the book list, narrowed by the request's "keywords". The guard comes before
// the request fields are read and the database is opened.
void adminusers(PageEnv& env, const Site& site) {
  guard(env, site, "adminusers.vexa");
  const std::string keywords = requestField(env, "keywords");
  const std::int64_t requested = Pager::requestedPage(env.request);

  auto db = openSiteDatabase(site);
  const ListPage listed = whileClientWaits(env, *db, [&] {
    // The keywords go into the pager's link base too, so that moving to another page keeps the
    // filter. The statements are named by member, and C++ requires those names in the order the
    // struct declares them.
    return keywordListPage(*db, keywords, requested, kBooksPerPage,
                           Pager::linkBase("adminusers.vexa", {{"keywords", keywords}}),
                           {.count = sql::kCountBooks,
                            .countFiltered = sql::kCountBooksFiltered,
                            .page = sql::kAdminPageBooks,
                            .pageBackward = sql::kAdminPageBooksBackward,
                            .pageFiltered = sql::kAdminPageBooksFiltered,
                            .pageFilteredBackward = sql::kAdminPageBooksFilteredBackward,
                            .countGram = sql::kCountBookGram,
                            .gramRows = sql::kBookGramRows,
                            .countSearched = sql::kCountBooksSearched,
                            .pageSearched = sql::kAdminPageBooksSearched});
  });

  // Each pair is the field name the rows get, then the column it is read from, so all the page
  // statements above must deliver these four columns.
  mustache::data data =
      adminPageData(AdminPage::kBooks, listed.rows,
                    {{"name", "Name"}, {"cid", "CID"}, {"rid", "RID"}, {"mobile", "Mobile"}});
  // Plain text here, but percent-encoded in the link below: "a&b" becomes keywords=a%26b, where a
  // bare "&" would cut the value short.
  data.set("keywords", keywords);
  // The labels of the books the filter finds, on every page of the list.
  data.set("labelsHref", keywords.empty()
                             ? std::string("labels.vexa")
                             : "labels.vexa?keywords=" + HttpServer::percentEncode(keywords));
  // Has to name the route registered below for the import.
  data.set("importUrl", "adminusersimport.vexa");
  setSiteData(data, siteSettings(site));
  setBackupLine(data, site);
  // Built once, at the first request, and shared by later ones; what differs per request is in
  // `data`.
  static const Template page("adminusers.mustache");
  listed.pager.addTo(data);
  env.print(page.render(data));
}

}  // namespace

// Each handler keeps its own copy of `site`, so it does not depend on the caller's object.
void registerAdminUserPages(HttpServer::Registry& registry, const Site& site) {
  registry.add("/adminusers.vexa", [site](PageEnv& env) { adminusers(env, site); });
  // The path without its slash must equal `service` in bookTable, the name the guard goes by.
  registry.add("/adminusersaction.vexa",
               [site](PageEnv& env) { runAdminAction(env, site, bookTable()); });
  registry.add("/adminusersimport.vexa", [site](PageEnv& env) {
    runImport(env, site, bookTable(), "adminusersimport.vexa");
  });
}

}  // namespace pages
