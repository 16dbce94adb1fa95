/*
 * Decides for each request who is acting and whether a table row lets that role use the page, and
 * answers the request itself when it does not. Both guard overloads run guardWith, which looks up
 * the row, holds back an administrator with a pending password change, finds the actor from the
 * session and Operators, and then refuses in the manner of the row's kind. The sign-in functions
 * at the end write the session values that these checks read, so the two sides must agree on which
 * values may be set together.
 */
#include "pages/Guards.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "pages/Pages.h"
#include "store/AdminLog.h"
#include "store/Statements.h"

namespace pages {

namespace {

using HttpServer::PageEnv;

// ---- The table: who may use which page or service ----

using Roles = unsigned;

// One bit for each role, so a set of roles is an OR and a membership test an AND.
constexpr Roles bit(Role role) { return 1u << static_cast<unsigned>(role); }

constexpr Roles kAdmins = bit(Role::kAdmin) | bit(Role::kBuiltInAdmin);
constexpr Roles kDesk = bit(Role::kOperator) | bit(Role::kSupervisor);
// Leaves out kNobody, whose bit is 1: the set is 48 + 12 + 2 = 62, so a request without a
// signed-in user fails each row's test.
constexpr Roles kAnyone = kAdmins | kDesk | bit(Role::kViewer);

// How a page answers when it refuses.
enum class Kind {
  kPage,     // redirects
  kService,  // JSON reply
  kPlain,    // the text "timeout"
};

struct GuardRule {
  std::string_view page;
  Kind kind;
  Roles allowed;
  // kPage: where a refused signed-in user goes, "" for their home page. kService: the alert of
  // the error that refuses a signed-in user, "" for {"result":"timeout"}.
  std::string_view refusal;
  // Looked at only after `allowed` has failed, so a role in both sets is let through.
  Roles illegal;  // kService: the signed-in users refused with "非法请求!" instead
};

// A page needs a row here before it can call guard or mayUse. homePage also relies on the rows of
// the three pages it tries.
constexpr std::array kGuardTable{
    GuardRule{"operate.vexa", Kind::kPage, kDesk, "", 0},
    GuardRule{"viewbooks.vexa", Kind::kPage, kAnyone, "", 0},
    GuardRule{"viewdetail.vexa", Kind::kPage, kAnyone, "", 0},
    GuardRule{"operationlog.vexa", Kind::kPage, kAnyone, "", 0},
    GuardRule{"adminusers.vexa", Kind::kPage, kAdmins, "login.vexa", 0},
    GuardRule{"adminoperators.vexa", Kind::kPage, kAdmins, "login.vexa", 0},
    GuardRule{"adminborrowers.vexa", Kind::kPage, kAdmins, "login.vexa", 0},
    GuardRule{"getnamebycid.vexa", Kind::kService, kAnyone, "", 0},
    GuardRule{"getdaysout.vexa", Kind::kService, kAnyone, "", 0},
    // An administrator gets "timeout": a desk left open under another sign-in offers the
    // re-login box, through which its operator signs back in.
    GuardRule{"operateborrow.vexa", Kind::kService, kDesk, "", bit(Role::kViewer)},
    GuardRule{"operatereturn.vexa", Kind::kService, kDesk, "", bit(Role::kViewer)},
    GuardRule{"undoevent.vexa", Kind::kService, kAdmins | bit(Role::kSupervisor),
              "只有管理员和主管可以撤销记录", 0},
    GuardRule{"adminusersaction.vexa", Kind::kService, kAdmins, "", 0},
    GuardRule{"adminoperatorsaction.vexa", Kind::kService, kAdmins, "", 0},
    GuardRule{"adminborrowersaction.vexa", Kind::kService, kAdmins, "", 0},
    GuardRule{"adminlog.vexa", Kind::kPage, kAdmins, "login.vexa", 0},
    GuardRule{"labels.vexa", Kind::kPage, kAdmins, "login.vexa", 0},
    GuardRule{"adminusersimport.vexa", Kind::kService, kAdmins, "", 0},
    GuardRule{"adminborrowersimport.vexa", Kind::kService, kAdmins, "", 0},
    GuardRule{"backupnow.vexa", Kind::kService, kAdmins, "", 0},
    GuardRule{"keepsession.vexa", Kind::kPlain, kAnyone, "", 0},
};

const GuardRule& ruleOf(std::string_view page) {
  const auto* found = std::find_if(kGuardTable.begin(), kGuardTable.end(),
                                   [page](const GuardRule& rule) { return rule.page == page; });
  // Only a bug asks for a page the table lacks.
  if (found == kGuardTable.end()) throw std::logic_error("no guard for " + std::string(page));
  return *found;
}

// The role value can stay: signedInActor calls this only after finding neither administrator mark
// in it.
void signOut(PageEnv& env) {
  env.setSession(kSessionAdmin, std::nullopt);
  env.setSession(kSessionOperator, std::nullopt);
}

}  // namespace

// The match is exact, so "Admin" with a capital gives kViewer.
Role roleFromText(std::string_view text) {
  if (text == "operator") return Role::kOperator;
  if (text == "supervisor") return Role::kSupervisor;
  if (text == "admin") return Role::kAdmin;
  return Role::kViewer;
}

bool mayUse(Role role, std::string_view page) { return (ruleOf(page).allowed & bit(role)) != 0; }

// The order is the preference. A supervisor fails adminusers.vexa and gets operate.vexa, a viewer
// falls through to viewbooks.vexa, and kNobody passes none of the three.
const char* homePage(Role role) {
  for (const char* page : {"adminusers.vexa", "operate.vexa", "viewbooks.vexa"}) {
    if (mayUse(role, page)) return page;
  }
  return "login.vexa";
}

bool administratorSignedIn(PageEnv& env) {
  return env.getSession(kSessionRole) == kRoleAdministrator;
}

bool passwordChangePending(PageEnv& env) {
  return env.getSession(kSessionRole) == kRolePasswordChange;
}

Actor signedInActor(PageEnv& env, const Site& site, store::Database* db) {
  std::string number = env.getSession(kSessionAdmin);
  if (number.empty()) return {};
  // Comes before the query because the built-in administrator has no row in Operators and would be
  // signed out as a deleted operator.
  if (administratorSignedIn(env) || passwordChangePending(env)) {
    return {Role::kBuiltInAdmin, std::move(number), kAdministratorName};
  }
  // Without a caller's database one is opened for this query alone; the temporary lives until the
  // full expression ends.
  const std::optional<store::Row> row =
      (db ? *db : *openSiteDatabase(site)).stepQuery(store::sql::kOperatorRole, {number});
  if (!row) {
    signOut(env);
    return {};
  }
  // The role is fresh from the row, but the name is the one kept in the session.
  return {roleFromText(columnText(*row, "Role")), std::move(number),
          env.getSession(kSessionOperator)};
}

namespace {

std::optional<Actor> guardWith(PageEnv& env, const Site& site, std::string_view page,
                               store::Database* db) {
  const GuardRule& rule = ruleOf(page);
  // Whatever a guard lets through is for the signed-in user only: on a shared desk, Back after
  // signing out must not show it from the browser's cache.
  keepNowhere(env);
  // A kPlain page passes over this check: signedInActor reports the pending administrator as
  // kBuiltInAdmin, so keepsession.vexa still lets them through.
  if (rule.kind != Kind::kPlain && passwordChangePending(env)) {
    // The redirect ends the page, so only a service goes on to the JSON refusal.
    if (rule.kind == Kind::kPage) env.response.redirect(kAdminPasswordPage);
    beginJsonReply(env);
    replyError(env, kChangePasswordFirst);
    env.response.close();
  }
  Actor actor = signedInActor(env, site, db);
  const bool allowed = (rule.allowed & bit(actor.role)) != 0;
  switch (rule.kind) {
    // Each refusal in this case is a redirect, which ends the page, so control does not run on
    // into the service case.
    case Kind::kPage:
      if (allowed) return actor;
      if (actor.role == Role::kNobody) env.response.redirect("login.vexa");
      // homePage names only pages the role may use, so this cannot send a user back to the page
      // that refused them: an administrator opening operate.vexa goes to adminusers.vexa.
      env.response.redirect(rule.refusal.empty() ? homePage(actor.role)
                                                 : std::string(rule.refusal));
    case Kind::kService:
      // Must come before beginJsonReply, since this refusal is an error text and not JSON. It
      // applies to a viewer who calls operateborrow.vexa or operatereturn.vexa.
      if (!allowed && (rule.illegal & bit(actor.role)) != 0) {
        env.response.error(kIllegalRequestText);
      }
      // Begun for allowed and refused users alike, so a service that gets its actor back can reply
      // at once, as runImport does.
      beginJsonReply(env);
      if (allowed) return actor;
      // An operator gets the alert from undoevent.vexa but "timeout" from adminusersaction.vexa,
      // whose refusal is empty.
      if (actor.role == Role::kNobody || rule.refusal.empty()) {
        replyResult(env, "timeout");
      } else {
        replyError(env, rule.refusal);
      }
      return std::nullopt;
    case Kind::kPlain:
      if (allowed) return actor;
      env.print("timeout");
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Actor> guard(PageEnv& env, const Site& site, std::string_view page) {
  return guardWith(env, site, page, nullptr);
}

// Runs the role query on the caller's `db` instead of opening another.
std::optional<Actor> guard(PageEnv& env, const Site& site, std::string_view page,
                           store::Database& db) {
  return guardWith(env, site, page, &db);
}

void requirePost(PageEnv& env) {
  if (env.request.method == "POST") return;
  // Set first, because errorStatus ends the page.
  env.response.headers["Allow"] = "POST";
  env.response.errorStatus(405);
}

std::string auditActor(HttpServer::PageEnv& env) {
  if (administratorSignedIn(env) || passwordChangePending(env)) {
    return std::string(store::kAdminActor);
  }
  // The choosing value counts only while no sign-in name is set, which is how
  // startChoosingPassword leaves the session.
  std::string user = env.getSession(kSessionAdmin);
  return user.empty() ? env.getSession(kSessionChoosing) : user;
}

// A new id first, so that an id handed out before the sign-in is worth nothing after it.
void signInOperator(PageEnv& env, const std::string& user, const std::string& name) {
  env.renewSessionId();
  env.setSession(kSessionAdmin, user);
  env.setSession(kSessionOperator, name);
  // An administrator mark left from an earlier sign-in would make signedInActor take this operator
  // for the built-in administrator.
  env.setSession(kSessionRole, std::nullopt);
  env.setSession(kSessionChoosing, std::nullopt);
}

// With kSessionAdmin cleared, signedInActor gives nobody, so guard refuses this session on each
// page of the table; auditActor can still name the user.
void startChoosingPassword(PageEnv& env, const std::string& user) {
  env.renewSessionId();
  env.setSession(kSessionAdmin, std::nullopt);
  env.setSession(kSessionOperator, std::nullopt);
  env.setSession(kSessionRole, std::nullopt);
  env.setSession(kSessionChoosing, user);
}

}  // namespace pages
