#include "pages/AdminTable.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "pages/Guards.h"
#include "pages/Pages.h"
#include "pages/Partials.h"
#include "store/Statements.h"

namespace pages {

namespace {

// An absent "id" is row 0; text that is no number addresses no row.
store::Param rowNumberField(const HttpServer::PageEnv& env) {
  const std::optional<std::string> id = env.request.query("id");
  if (!id) return std::int64_t{0};
  return store::rowNumberParam(*id);
}

}  // namespace

kainjow::mustache::data adminPageData(AdminPage shown, const std::vector<store::Row>& rows,
                                      std::initializer_list<ListedField> fields) {
  namespace mustache = kainjow::mustache;
  const bool books = shown == AdminPage::kBooks;
  mustache::data data = workingPageData(
      adminNavItems(books ? "adminusers.vexa" : "adminoperators.vexa"), std::nullopt);
  data.set("title", books ? "人员信息管理" : "操作员管理");
  data.set("actionUrl", books ? "adminusersaction.vexa" : "adminoperatorsaction.vexa");
  mustache::data listed{mustache::data::type::list};
  for (const store::Row& row : rows) {
    mustache::data entry;
    entry.set("id", columnText(row, "AutoID"));
    for (const ListedField& field : fields) entry.set(field.field, columnText(row, field.column));
    listed.push_back(entry);
  }
  data.set("rows", listed);
  return data;
}

void runAdminAction(HttpServer::PageEnv& env, const Site& site, const AdminTable& table) {
  if (!adminServiceGuard(env)) return;
  const std::string action = requestField(env, "action");
  const std::string cid = requestField(env, kCidField);
  if (cid.empty() && action != "del") {
    replyError(env, "员工号不能为空");
    return;
  }
  const bool isEdit = action == "edit";
  if (!isEdit && action != "add" && action != "del") return;
  const store::Param rowNumber = rowNumberField(env);

  auto db = openSiteDatabase(site);
  if (action == "del") {
    db->exec(table.remove, {rowNumber});
    replyResult(env, "success");
    return;
  }

  db->beginWrite();
  const bool duplicate = isEdit ? db->stepQuery(table.duplicateOnEdit, {cid, rowNumber}).has_value()
                                : db->stepQuery(table.duplicateOnAdd, {cid}).has_value();
  if (duplicate) {
    db->rollback();
    replyError(env, "员工号:" + cid + "已存在");
    return;
  }
  std::vector<std::string> values;
  std::vector<bool> sent;
  for (const char* field : table.fields) {
    std::optional<std::string> value = env.request.query(field);
    sent.push_back(value.has_value());
    values.push_back(std::move(value).value_or(std::string()));
  }
  if (table.beforeWrite) table.beforeWrite(*db, isEdit, rowNumber, sent, values);
  store::Params params(values.begin(), values.end());

  if (isEdit) {
    params.push_back(rowNumber);
    db->exec(table.edit, params);
    db->commit();
    replyResult(env, "success");
    return;
  }
  db->exec(table.add, params);
  const std::optional<store::Row> added = db->stepQuery(table.newRowNumber, {cid});
  db->commit();
  if (!added) {
    replyError(env, "保存失败");
    return;
  }
  // A string, not a number: the editor puts it into the row's id input as it stands.
  env.print(nlohmann::json{{"result", "success"}, {"autoid", columnText(*added, "AutoID")}});
}

}  // namespace pages
