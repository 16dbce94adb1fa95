// Operator administration: the page adminoperators and its action service adminoperatorsaction.
#include <optional>
#include <string>
#include <vector>

#include "pages/AdminTable.h"
#include "pages/Guards.h"
#include "pages/Pages.h"
#include "pages/Partials.h"
#include "pages/Passwords.h"
#include "pages/Templates.h"
#include "store/AdminLog.h"
#include "store/Statements.h"

namespace pages {

namespace {

using HttpServer::PageEnv;
namespace mustache = kainjow::mustache;
namespace sql = store::sql;

// Positions in the fields of the operator table below.
constexpr std::size_t kCidIndex = 0;
constexpr std::size_t kPasswordIndex = 2;
constexpr std::size_t kRoleIndex = 3;

// The roles an operator may have, as stored and as the page names them, in the editor's order.
struct RoleName {
  const char* role;
  const char* name;
};
constexpr RoleName kRoleNames[] = {
    {"operator", "值班员"}, {"supervisor", "主管"}, {"viewer", "查阅"}, {"admin", "管理员"}};
constexpr const char* kDefaultRole = "operator";

// The page's name of stored role `role`; a text no editor stores shows as it is.
std::string roleName(const std::string& role) {
  for (const RoleName& known : kRoleNames) {
    if (role == known.role) return known.name;
  }
  return role;
}

bool isRole(const std::string& role) {
  for (const RoleName& known : kRoleNames) {
    if (role == known.role) return true;
  }
  return false;
}

// A password is never stored in the clear. An edit without the field, or with the stored
// digest, keeps the password. Whatever else is saved gives the operator a one-time password,
// with which the next sign-in only chooses a password of their own: the text typed into the
// cell, or, for an emptied cell, a new one made here and handed back once in the reply's
// "password". No account can be claimed by the first comer any more. The digest
// covers the staff number, so a new number that keeps the old digest is refused: that operator
// could never sign in again.
//
// A role is one of kRoleNames; an edit without it keeps the stored one, an add without it gives
// kDefaultRole.
std::optional<std::string> storePasswordAsDigest(store::Database& db, bool isEdit,
                                                 const store::Param& rowNumber,
                                                 const std::vector<bool>& sent,
                                                 std::vector<std::string>& values,
                                                 nlohmann::json& reply) {
  std::string& password = values[kPasswordIndex];
  std::string& role = values[kRoleIndex];
  if (sent[kRoleIndex] && !isRole(role)) return "角色无效";
  if (!sent[kRoleIndex]) role = kDefaultRole;
  if (isEdit) {
    const std::optional<store::Row> stored = db.stepQuery(sql::kOperatorPassword, {rowNumber});
    const std::string storedDigest = stored ? columnText(*stored, "Password") : std::string();
    if (!sent[kRoleIndex] && stored) role = columnText(*stored, "Role");
    if (!sent[kPasswordIndex]) password = storedDigest;
    if (!password.empty() && password == storedDigest) {
      if (columnText(*stored, "CID") != values[kCidIndex]) {
        return "修改员工号时请同时设置新密码或清空密码";
      }
      return std::nullopt;
    }
  }
  // An add without the field at all (no editor leaves it out) stores no password: that operator
  // cannot sign in until a reset.
  if (password.empty() && !sent[kPasswordIndex]) return std::nullopt;
  if (password.empty()) {
    password = newOneTimePassword();
    reply["password"] = password;
  }
  password = oneTimeDigest(values[kCidIndex], password);
  return std::nullopt;
}

const AdminTable& operatorTable() {
  static const AdminTable table{
      .service = "adminoperatorsaction.vexa",
      .duplicateOnEdit = sql::kOperatorDuplicateOnEdit,
      .edit = sql::kEditOperator,
      .duplicateOnAdd = sql::kOperatorDuplicateOnAdd,
      .add = sql::kAddOperatorInRole,
      .newRowNumber = sql::kNewOperatorRowNumber,
      .remove = sql::kDeleteOperator,
      // Its log rows stay; nothing else refers to it.
      .keepOnDelete = {},
      .keepAlert = {},
      .fields = {kCidField, "name", "password", "role"},
      .logTable = store::kAdminOperators,
      .rowByNumber = sql::kOperatorByRow,
      .logged = {{"CID", "员工号"}, {"Name", "姓名"}, {"Password", "密码", true}, {"Role", "角色"}},
      .rules = {{"name", "姓名", kMaxNameCharacters, false},
                {"password", "密码", kMaxFieldCharacters, false}},
      .beforeWrite = storePasswordAsDigest,
      // Operators get no import: each needs a password of their own.
      .importFind = {},
      .importChange = {}};
  return table;
}

void adminoperators(PageEnv& env, const Site& site) {
  guard(env, site, "adminoperators.vexa");
  auto db = openSiteDatabase(site);
  std::vector<store::Row> rows = db->getTable(sql::kAllOperators);
  for (store::Row& row : rows) {
    row["Password"] = passwordStateText(columnText(row, "Password"));
    row["RoleName"] = roleName(columnText(row, "Role"));
  }
  mustache::data data = adminPageData(AdminPage::kOperators, rows,
                                      {{"cid", "CID"},
                                       {"name", "Name"},
                                       {"password", "Password"},
                                       {"role", "Role"},
                                       {"roleName", "RoleName"}});
  mustache::data roles{mustache::data::type::list};
  for (const RoleName& known : kRoleNames) {
    mustache::data option;
    option.set("value", known.role);
    option.set("label", known.name);
    option.set("selected", std::string_view(known.role) == kDefaultRole);
    roles.push_back(option);
  }
  data.set("roles", roles);
  setSiteData(data, siteSettings(site));
  static const Template page("adminoperators.mustache");
  env.print(page.render(data));
}

}  // namespace

void registerAdminOperatorPages(HttpServer::Registry& registry, const Site& site) {
  registry.add("/adminoperators.vexa", [site](PageEnv& env) { adminoperators(env, site); });
  registry.add("/adminoperatorsaction.vexa",
               [site](PageEnv& env) { runAdminAction(env, site, operatorTable()); });
}

}  // namespace pages
