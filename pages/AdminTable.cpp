#include "pages/AdminTable.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "HttpServer/HttpDate.h"
#include "HttpServer/Text.h"
#include "pages/Guards.h"
#include "pages/Pages.h"
#include "pages/Partials.h"
#include "pages/Passwords.h"
#include "store/AdminLog.h"
#include "store/Schema.h"
#include "store/Statements.h"
#include "store/WriteTransaction.h"

namespace pages {

namespace {

constexpr std::size_t kStaffNumberDigits = 10;

// An absent "id" is row 0; text that is no number addresses no row.
store::Param rowNumberField(const HttpServer::PageEnv& env) {
  const std::optional<std::string> id = env.request.query("id");
  if (!id) return std::int64_t{0};
  return store::rowNumberParam(*id);
}

}  // namespace

std::optional<std::string> brokenRule(const AdminTable& table,
                                      const std::function<std::string(const char*)>& valueOf) {
  for (const FieldRule& rule : table.rules) {
    const std::string value = valueOf(rule.field);
    if (rule.required && HttpServer::trim(value).empty()) {
      return std::string(rule.title) + "不能为空";
    }
    if (characterCount(value) > rule.maxCharacters) {
      return std::string(rule.title) + "不能超过" + std::to_string(rule.maxCharacters) + "个字符";
    }
  }
  return std::nullopt;
}

namespace {

// The stored values of `row` in the order of the table's fields.
std::vector<std::string> storedValues(const AdminTable& table, const store::Row& row) {
  std::vector<std::string> values;
  for (const LoggedField& field : table.logged) values.push_back(columnText(row, field.column));
  return values;
}

// The log's readable form of stored `values`: no password, only whether there is one.
std::string loggedValues(const AdminTable& table, const std::vector<std::string>& values) {
  store::FieldValues fields;
  for (std::size_t i = 0; i < table.logged.size(); ++i) {
    const LoggedField& field = table.logged[i];
    fields.emplace_back(field.title,
                        field.password ? std::string(passwordStateText(values[i])) : values[i]);
  }
  return store::fieldList(fields);
}

// What an edit from `before` to `after` did: a password given or reset (`posted` tells which:
// an emptied cell has the server make one), else an edit.
std::string_view editAction(const AdminTable& table, const std::vector<std::string>& before,
                            const std::vector<std::string>& after,
                            const std::vector<std::string>& posted) {
  for (std::size_t i = 0; i < table.logged.size(); ++i) {
    if (table.logged[i].password && before[i] != after[i]) {
      return posted[i].empty() ? store::kAdminResetPassword : store::kAdminSetPassword;
    }
  }
  return store::kAdminEdit;
}

// Deletes the row and logs it (`logged` filled in) in one transaction; the refusal, or nullopt
// once it is gone. The transaction ends before the answer is written, so a slow client never
// holds the write lock.
std::optional<std::string> deleteRow(store::Database& db, const AdminTable& table,
                                     const store::Param& rowNumber, store::AdminLogEntry logged) {
  store::WriteTransaction transaction(db);
  if (!table.keepOnDelete.empty() && db.stepQuery(table.keepOnDelete, {rowNumber})) {
    return std::string(table.keepAlert);
  }
  // A number that addresses no row deletes nothing, and nothing is logged.
  if (const std::optional<store::Row> row = db.stepQuery(table.rowByNumber, {rowNumber})) {
    db.exec(table.remove, {rowNumber});
    logged.rowId = row->at("AutoID").get<std::int64_t>();
    logged.key = columnText(*row, "CID");
    logged.oldValues = loggedValues(table, storedValues(table, *row));
    store::appendAdminLog(db, logged);
  }
  transaction.commit();
  return std::nullopt;
}

// Adds or edits the row and logs it in one transaction; the refusal, or nullopt once it is
// written, `reply` then the answer.
std::optional<std::string> saveRow(const HttpServer::PageEnv& env, store::Database& db,
                                   const AdminTable& table, bool isEdit, const std::string& cid,
                                   const store::Param& rowNumber, nlohmann::json& reply,
                                   store::AdminLogEntry logged) {
  store::WriteTransaction transaction(db);
  const bool duplicate = isEdit ? db.stepQuery(table.duplicateOnEdit, {cid, rowNumber}).has_value()
                                : db.stepQuery(table.duplicateOnAdd, {cid}).has_value();
  if (duplicate) return "员工号:" + cid + "已存在";
  std::vector<std::string> values;
  std::vector<bool> sent;
  for (const char* field : table.fields) {
    std::optional<std::string> value = env.request.query(field);
    sent.push_back(value.has_value());
    values.push_back(
        std::string_view(field) == kCidField ? cid : std::move(value).value_or(std::string()));
  }
  const std::vector<std::string> typed = values;
  if (table.beforeWrite) {
    if (std::optional<std::string> refusal =
            table.beforeWrite(db, isEdit, rowNumber, sent, values, reply)) {
      return refusal;
    }
  }
  store::Params params(values.begin(), values.end());

  logged.key = cid;
  logged.newValues = loggedValues(table, values);
  if (isEdit) {
    const std::optional<store::Row> before = db.stepQuery(table.rowByNumber, {rowNumber});
    params.push_back(rowNumber);
    db.exec(table.edit, params);
    // A number that addresses no row changes nothing, and nothing is logged.
    if (before) {
      const std::vector<std::string> old = storedValues(table, *before);
      logged.action = editAction(table, old, values, typed);
      logged.rowId = before->at("AutoID").get<std::int64_t>();
      logged.oldValues = loggedValues(table, old);
      if (const std::string oldCid = columnText(*before, "CID"); oldCid != cid) {
        logged.oldKey = oldCid;
      }
      store::appendAdminLog(db, logged);
    }
    transaction.commit();
    return std::nullopt;
  }
  db.exec(table.add, params);
  const std::optional<store::Row> added = db.stepQuery(table.newRowNumber, {cid});
  if (added) {
    logged.action = store::kAdminAdd;
    logged.rowId = added->at("AutoID").get<std::int64_t>();
    store::appendAdminLog(db, logged);
  }
  transaction.commit();
  if (!added) return "保存失败";
  // A string, not a number: the editor puts it into the row's id input as it stands.
  reply["autoid"] = columnText(*added, "AutoID");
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

void runAdminAction(HttpServer::PageEnv& env, const Site& site, const AdminTable& table) {
  // A navigation from another site is a GET that carries the session cookie and no Origin: only
  // a POST, which the cross-site check sees, may change a row.
  requirePost(env);
  if (!guard(env, site, table.service)) return;
  const std::string action = requestField(env, "action");
  const std::string posted = requestField(env, kCidField);
  if (posted.empty() && action != "del") {
    replyError(env, kEmptyCidAlert);
    return;
  }
  const bool isEdit = action == "edit";
  if (!isEdit && action != "add" && action != "del") return;
  const store::Param rowNumber = rowNumberField(env);
  const std::string cid(HttpServer::trim(posted));
  if (action != "del") {
    // An operator signs in with this number, and a scanner reads books by it: one form only.
    if (!isStaffNumber(cid)) {
      replyError(env, kNotStaffNumberAlert);
      return;
    }
    if (std::optional<std::string> refusal =
            brokenRule(table, [&env](const char* field) { return requestField(env, field); })) {
      replyError(env, *refusal);
      return;
    }
  }

  store::AdminLogEntry logged{.time = HttpServer::formatLocalDateTime(siteNow(site)),
                              .actor = auditActor(env),
                              .action = store::kAdminDelete,
                              .table = table.logTable,
                              .rowId = std::nullopt,
                              .key = {},
                              .oldKey = {},
                              .oldValues = {},
                              .newValues = {}};
  auto db = openSiteDatabase(site);
  nlohmann::json reply;
  auto write = [&]() -> std::optional<std::string> {
    reply = {{"result", "success"}};
    if (action == "del") return deleteRow(*db, table, rowNumber, logged);
    return saveRow(env, *db, table, isEdit, cid, rowNumber, reply, logged);
  };
  std::optional<std::string> refusal;
  try {
    refusal = write();
  } catch (const store::DatabaseError&) {
    // A search index that another tool damaged fails every write through its triggers: it is
    // dropped (the service makes it anew) and the write runs once more.
    if (!store::dropDamagedSearchIndexes(*db)) throw;
    refusal = write();
  }
  if (refusal) {
    replyError(env, *refusal);
    return;
  }
  if (action == "del") {
    replyResult(env, "success");
    return;
  }
  env.print(reply);
}

}  // namespace pages
