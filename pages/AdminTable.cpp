#include "pages/AdminTable.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "HttpServer/Text.h"
#include "pages/Guards.h"
#include "pages/Pages.h"
#include "pages/Partials.h"
#include "store/Schema.h"
#include "store/Statements.h"

namespace pages {

namespace {

constexpr std::size_t kStaffNumberDigits = 10;

// An absent "id" is row 0; text that is no number addresses no row.
store::Param rowNumberField(const HttpServer::PageEnv& env) {
  const std::optional<std::string> id = env.request.query("id");
  if (!id) return std::int64_t{0};
  return store::rowNumberParam(*id);
}

// The refusal of the first field in `table` that breaks its rule, or nullopt.
std::optional<std::string> brokenRule(const HttpServer::PageEnv& env, const AdminTable& table) {
  for (const FieldRule& rule : table.rules) {
    const std::string value = requestField(env, rule.field);
    if (rule.required && HttpServer::trim(value).empty()) {
      return std::string(rule.title) + "不能为空";
    }
    if (characterCount(value) > rule.maxCharacters) {
      return std::string(rule.title) + "不能超过" + std::to_string(rule.maxCharacters) + "个字符";
    }
  }
  return std::nullopt;
}

}  // namespace

bool isStaffNumber(std::string_view cid) {
  return cid.size() == kStaffNumberDigits &&
         std::all_of(cid.begin(), cid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) HttpServer::decodeUtf8(text, pos);
  return count;
}

kainjow::mustache::data adminPageData(AdminPage shown, const std::vector<store::Row>& rows,
                                      std::initializer_list<ListedField> fields) {
  namespace mustache = kainjow::mustache;
  struct Shown {
    const char* href;
    const char* title;
    const char* actionUrl;
  };
  static constexpr Shown kShown[] = {
      {"adminusers.vexa", "人员信息管理", "adminusersaction.vexa"},
      {"adminoperators.vexa", "操作员管理", "adminoperatorsaction.vexa"},
      {"adminborrowers.vexa", "借阅人管理", "adminborrowersaction.vexa"},
  };
  const Shown& page = kShown[static_cast<std::size_t>(shown)];
  mustache::data data = workingPageData(adminNavItems(page.href), std::nullopt);
  data.set("title", page.title);
  data.set("actionUrl", page.actionUrl);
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

namespace {

// The write of runAdminAction, from its transaction to its answer.
void writeAdminRow(HttpServer::PageEnv& env, store::Database& db, const AdminTable& table,
                   const std::string& action, const store::Param& rowNumber,
                   const std::string& cid) {
  const bool isEdit = action == "edit";
  if (action == "del") {
    db.beginWrite();
    if (!table.keepOnDelete.empty() && db.stepQuery(table.keepOnDelete, {rowNumber})) {
      db.rollback();
      replyError(env, table.keepAlert);
      return;
    }
    db.exec(table.remove, {rowNumber});
    db.commit();
    replyResult(env, "success");
    return;
  }

  db.beginWrite();
  const bool duplicate = isEdit ? db.stepQuery(table.duplicateOnEdit, {cid, rowNumber}).has_value()
                                : db.stepQuery(table.duplicateOnAdd, {cid}).has_value();
  if (duplicate) {
    db.rollback();
    replyError(env, "员工号:" + cid + "已存在");
    return;
  }
  std::vector<std::string> values;
  std::vector<bool> sent;
  for (const char* field : table.fields) {
    std::optional<std::string> value = env.request.query(field);
    sent.push_back(value.has_value());
    values.push_back(
        std::string_view(field) == kCidField ? cid : std::move(value).value_or(std::string()));
  }
  nlohmann::json reply{{"result", "success"}};
  if (table.beforeWrite) {
    if (std::optional<std::string> refusal =
            table.beforeWrite(db, isEdit, rowNumber, sent, values, reply)) {
      db.rollback();
      replyError(env, *refusal);
      return;
    }
  }
  store::Params params(values.begin(), values.end());

  if (isEdit) {
    params.push_back(rowNumber);
    db.exec(table.edit, params);
    db.commit();
    env.print(reply);
    return;
  }
  db.exec(table.add, params);
  const std::optional<store::Row> added = db.stepQuery(table.newRowNumber, {cid});
  db.commit();
  if (!added) {
    replyError(env, "保存失败");
    return;
  }
  // A string, not a number: the editor puts it into the row's id input as it stands.
  reply["autoid"] = columnText(*added, "AutoID");
  env.print(reply);
}

}  // namespace

void runAdminAction(HttpServer::PageEnv& env, const Site& site, const AdminTable& table) {
  // A navigation from another site is a GET that carries the session cookie and no Origin: only
  // a POST, which the cross-site check sees, may change a row.
  requirePost(env);
  if (!adminServiceGuard(env)) return;
  const std::string action = requestField(env, "action");
  const std::string posted = requestField(env, kCidField);
  if (posted.empty() && action != "del") {
    replyError(env, "员工号不能为空");
    return;
  }
  const bool isEdit = action == "edit";
  if (!isEdit && action != "add" && action != "del") return;
  const store::Param rowNumber = rowNumberField(env);
  const std::string cid(HttpServer::trim(posted));
  if (action != "del") {
    // An operator signs in with this number, and a scanner reads books by it: one form only.
    if (!isStaffNumber(cid)) {
      replyError(env, "员工号必须是10位数字");
      return;
    }
    if (std::optional<std::string> refusal = brokenRule(env, table)) {
      replyError(env, *refusal);
      return;
    }
  }

  auto db = openSiteDatabase(site);
  try {
    writeAdminRow(env, *db, table, action, rowNumber, cid);
  } catch (const store::DatabaseError&) {
    db->rollback();
    // A search index that another tool damaged fails every write through its triggers: it is
    // dropped (the service makes it anew) and the write runs once more.
    if (!store::dropDamagedSearchIndexes(*db)) throw;
    writeAdminRow(env, *db, table, action, rowNumber, cid);
  }
}

}  // namespace pages
