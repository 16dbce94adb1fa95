// The administration log, read only: adminlog, newest first, with the report's filter, pager and
// CSV and Excel downloads.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pages/Dates.h"
#include "pages/Guards.h"
#include "pages/LogFilter.h"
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

// Without a leading slash, as the filter form and the navigation use it; the registration at the
// end of the file puts the slash in front.
constexpr const char* kPath = "adminlog.vexa";

// The seven stored actions that the filter accepts. The error text names the same seven in the
// same order, so a new action has to be added to both.
const LogFilterForm& adminLogFilterForm() {
  static const LogFilterForm form{
      .path = kPath,
      .operations = {store::kAdminAdd, store::kAdminEdit, store::kAdminDelete, store::kAdminImport,
                     store::kAdminUndo, store::kAdminSetPassword, store::kAdminResetPassword},
      .operationError = "操作只能是添加、修改、删除、导入、撤销、设置密码或重置密码",
      .operationTitle = "操作",
      .allOperations = "全部操作",
      .keywordHint = "员工号/姓名/内容",
  };
  return form;
}

// What the page calls a table of the log.
std::string_view tableTitle(std::string_view table) {
  // Pairs the table name as the log stores it with its title on the page; both the download and
  // the list look it up here.
  static constexpr std::pair<std::string_view, std::string_view> kTitles[] = {
      {store::kAdminBooks, "记录簿"},     {store::kAdminOperators, "操作员"},
      {store::kAdminBorrowers, "借阅人"}, {store::kAdminEvents, "借还记录"},
      {store::kAdminSettings, "管理员"},
  };
  for (const auto& [name, title] : kTitles) {
    if (name == table) return title;
  }
  // A name without a title shows as stored. The result then points into the caller's text, so it
  // must not outlive it; the titles themselves are constants.
  return table;
}

// Every matching row, newest first, as a download in the report's form.
void exportAdminLog(TableDownload& out, const Site& site, const LogFilter& filter) {
  // Nine headings, in the order in which the export statement must return its columns. Counted
  // from 0, the table is number 4, which is what kTableField relies on.
  out.record({"记录号", "时间", "操作人", "操作", "对象", "编号", "原编号", "原值", "新值"});
  constexpr std::size_t kTableField = 4;
  // One buffer serves all rows. It holds views, not copies of the texts, so each record is written
  // inside the callback that received its fields.
  std::vector<std::string_view> record;
  // The connection goes back before the client has read the rest.
  openSiteDatabase(site)->forEachRowTexts(sql::kExportAdminLog, filter.params(),
                                          [&](std::span<const std::string_view> fields) {
                                            record.assign(fields.begin(), fields.end());
                                            // The row arrives read only, hence the copy above:
                                            // just this one field is exchanged for its title.
                                            record[kTableField] = tableTitle(record[kTableField]);
                                            out.record(record);
                                          });
  out.finish();
}

// Answers with one of two things: the whole filtered log as a download, or one page of it as HTML.
// Both use the same filter, read once at the top.
void adminlog(PageEnv& env, const Site& site) {
  guard(env, site, "adminlog.vexa");
  const LogFilter filter = readLogFilter(env, adminLogFilterForm());
  // A filter with an error never reaches the download, even when a format was asked for; the
  // request falls through to the page, which can show the message.
  if (filter.error.empty()) {
    // No download comes back when the page itself is wanted, and the code below then runs. The
    // file name carries the site's current local day.
    if (const auto download =
            openTableDownload(env.response, requestField(env, "format"),
                              "adminlog-" + formatDate(localDay(siteNow(site))))) {
      exportAdminLog(*download, site, filter);
      return;
    }
  }
  // Read only now because a download has no pages: it holds every matching row.
  const std::int64_t requested = Pager::requestedPage(env.request);

  auto db = openSiteDatabase(site);
  // A filter that cannot be applied shows its message over an empty list.
  const ListPage listed =
      filter.error.empty()
          ? listPage(*db, requested, kLogEntriesPerPage, filter.linkBase(), sql::kCountAdminLog,
                     sql::kPageAdminLog, filter.params())
          : ListPage{Pager(requested, kLogEntriesPerPage, 0, filter.linkBase()), {}};
  mustache::data entries{mustache::data::type::list};
  for (const store::Row& columns : listed.rows) {
    mustache::data entry = columnTexts(columns, {{"autoId", "AutoID"},
                                                 {"timeOp", "TimeOP"},
                                                 {"actor", "Actor"},
                                                 {"action", "Action"},
                                                 {"key", "RowKey"},
                                                 {"oldValues", "OldValues"},
                                                 {"newValues", "NewValues"}});
    // Replaces the stored table name by its title, as the download does, so both show the same
    // words.
    entry.set("table", std::string(tableTitle(columnText(columns, "TableName"))));
    // Set only when there is one: the template's sections take any text as true.
    if (const std::string oldKey = columnText(columns, "OldRowKey"); !oldKey.empty()) {
      entry.set("oldKey", oldKey);
    }
    entries.push_back(entry);
  }

  static const Template page("adminlog.mustache");
  mustache::data data = workingPageData(adminNavItems(kPath), std::nullopt);
  data.set("entries", entries);
  // Both download links start from the filter's link base, which the pager also uses, so they keep
  // the filter that the list shows.
  data.set("csvHref", csvHref(filter.linkBase()));
  data.set("xlsxHref", xlsxHref(filter.linkBase()));
  addLogFilterData(data, filter);
  setSiteData(data, siteSettings(site));
  listed.pager.addTo(data);
  env.print(page.render(data));
}

}  // namespace

void registerAdminLogPages(HttpServer::Registry& registry, const Site& site) {
  registry.add(std::string("/") + kPath, [site](PageEnv& env) { adminlog(env, site); });
}

}  // namespace pages
