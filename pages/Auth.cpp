// Sign-in, sign-out and keep-alive: login, signin, checkloginoperate, checkloginadmin, index,
// logout, keepsession.
#include <optional>
#include <string>

#include "HttpServer/Text.h"
#include "pages/AdminPassword.h"
#include "pages/Alert.h"
#include "pages/Guards.h"
#include "pages/Pages.h"
#include "pages/Partials.h"
#include "pages/Passwords.h"
#include "pages/Templates.h"
#include "store/Statements.h"

namespace pages {

namespace {

using HttpServer::PageEnv;
namespace sql = store::sql;

constexpr const char* kAdministratorSignInName = "admin";
constexpr const char* kTooManyAttempts = "尝试次数过多，请稍后再试";
// One answer for an unknown name and a wrong password, so that names cannot be told by it.
constexpr const char* kSignInRefusedTitle = "用户名或密码错误";
constexpr const char* kSignInRefusedText = "用户名或密码错误，若忘记密码，请联系管理员。";
constexpr const char* kSignInRefusedReply = "用户名或密码错误！";

constexpr const char* kNoPasswordYet = "该操作员尚未设置密码，请联系管理员";

// What the operator check found.
struct OperatorCheck {
  enum Outcome { kUnknownUser, kNoPassword, kOneTimePassword, kPasswordMatches, kWrongPassword };
  Outcome outcome;
  std::string name;           // Operators.Name, for the outcomes that found the operator
  Role role = Role::kNobody;  // Operators.Role, likewise
};

// Checks an operator's sign-in against Operators. An operator without a password cannot sign in:
// nobody may claim an account by signing in first. A one-time password the administrator gave
// only opens the form where the operator chooses one (choosepassword.vexa).
OperatorCheck checkOperator(const Site& site, const std::string& user,
                            const std::string& password) {
  std::optional<store::Row> row = openSiteDatabase(site)->stepQuery(sql::kFindOperator, {user});
  if (!row) return {OperatorCheck::kUnknownUser, {}};
  std::string name = columnText(*row, "Name");
  const Role role = roleFromText(columnText(*row, "Role"));
  const std::string storedText = columnText(*row, "Password");
  std::string_view stored = storedText;
  if (stored.empty()) return {OperatorCheck::kNoPassword, std::move(name), role};
  const std::string digest = operatorDigest(user, password);
  if (stored.starts_with(kOneTimePrefix)) {
    stored.remove_prefix(kOneTimePrefix.size());
    return {digestMatches(stored, digest) ? OperatorCheck::kOneTimePassword
                                          : OperatorCheck::kWrongPassword,
            std::move(name), role};
  }
  return {digestMatches(stored, digest) ? OperatorCheck::kPasswordMatches
                                        : OperatorCheck::kWrongPassword,
          std::move(name), role};
}

// The names the guessing delay counts under: the two kinds never share one, whatever an
// operator's sign-in name is.
std::string operatorDelayName(const std::string& user) { return "operator " + user; }
constexpr const char* kAdministratorDelayName = "administrator";

// checkOperator behind the guessing delay: nullopt while sign-in for `user` pauses (the password
// is then not checked); wrong and right passwords move the delay on.
std::optional<OperatorCheck> checkOperatorDelayed(const Site& site, const std::string& user,
                                                  const std::string& password) {
  std::optional<SignInDelay::Check> delayed = site.signInDelay->startCheck(operatorDelayName(user));
  if (!delayed) return std::nullopt;
  OperatorCheck check = checkOperator(site, user, password);
  // An unknown name counts as a wrong password: a pause must not tell that a name exists.
  if (check.outcome == OperatorCheck::kWrongPassword ||
      check.outcome == OperatorCheck::kUnknownUser) {
    delayed->wrongPassword();
  } else if (check.outcome != OperatorCheck::kNoPassword) {
    delayed->rightPassword();
  }
  return check;
}

// What the administrator check found for the sign-in name "admin".
enum class AdministratorCheck { kNotAdministrator, kSignedIn, kMustChangePassword, kPaused };

// Checks `password` against the administrator password behind the guessing delay, when `user`
// is the administrator's sign-in name and the password is not empty.
AdministratorCheck checkAdministrator(const Site& site, const std::string& user,
                                      const std::string& password) {
  if (user != kAdministratorSignInName || password.empty()) {
    return AdministratorCheck::kNotAdministrator;
  }
  std::optional<SignInDelay::Check> delayed = site.signInDelay->startCheck(kAdministratorDelayName);
  if (!delayed) return AdministratorCheck::kPaused;
  const AdminPasswordCheck check = checkAdminPassword(site, password);
  if (check != AdminPasswordCheck::kWrong) {
    delayed->rightPassword();
    return check == AdminPasswordCheck::kRight ? AdministratorCheck::kSignedIn
                                               : AdministratorCheck::kMustChangePassword;
  }
  delayed->wrongPassword();
  return AdministratorCheck::kNotAdministrator;
}

// A new id first, so that an id handed out before the sign-in is worth nothing after it. A
// password that must be changed opens only the change form.
void signInAdministrator(PageEnv& env, AdministratorCheck check) {
  env.renewSessionId();
  env.setSession(kSessionAdmin, kAdministrator);
  env.setSession(kSessionRole, check == AdministratorCheck::kMustChangePassword
                                   ? kRolePasswordChange
                                   : kRoleAdministrator);
}

void writeAlertPage(PageEnv& env, std::optional<std::string_view> title, std::string_view text,
                    std::string_view target) {
  env.print(alertPage(title, text, target));
}

void login(PageEnv& env, const Site& site) {
  static const Template page("login.mustache");
  kainjow::mustache::data data;
  setSiteData(data, siteSettings(site));
  env.print(page.render(data));
}

void signin(PageEnv& env, const Site& site) {
  if (administratorSignedIn(env)) env.response.redirect("adminusers.vexa");
  // Kinds of request that cannot carry the form get the status that says why.
  requirePost(env);
  const HttpServer::Request& request = env.request;
  if (!request.contentLength && request.headers.contains("transfer-encoding")) {
    env.response.errorStatus(411);
  }
  if (request.contentType && HttpServer::istartsWith(*request.contentType, "multipart/form-data")) {
    env.response.errorStatus(400);
  }
  requireFormPost(env);
  const std::string user = formField(env, "username");
  const std::string password = formField(env, "password");
  if (user.empty() || password.empty()) {
    writeAlertPage(env, "用户名或密码错误", "用户名或密码不能为空", "login.vexa");
    return;
  }
  const AdministratorCheck administrator = checkAdministrator(site, user, password);
  if (administrator == AdministratorCheck::kSignedIn ||
      administrator == AdministratorCheck::kMustChangePassword) {
    signInAdministrator(env, administrator);
    env.response.redirect(administrator == AdministratorCheck::kSignedIn ? "adminusers.vexa"
                                                                         : kAdminPasswordPage);
  }
  std::optional<OperatorCheck> delayed;
  if (administrator != AdministratorCheck::kPaused) {
    delayed = checkOperatorDelayed(site, user, password);
  }
  if (!delayed) {
    writeAlertPage(env, "尝试次数过多", kTooManyAttempts, "login.vexa");
    return;
  }
  OperatorCheck& check = *delayed;
  switch (check.outcome) {
    case OperatorCheck::kUnknownUser:
    case OperatorCheck::kWrongPassword:
      writeAlertPage(env, kSignInRefusedTitle, kSignInRefusedText, "login.vexa");
      return;
    case OperatorCheck::kNoPassword:
      writeAlertPage(env, "尚未设置密码", kNoPasswordYet, "login.vexa");
      return;
    case OperatorCheck::kOneTimePassword:
      startChoosingPassword(env, user);
      env.response.redirect(kChoosePasswordPage);
    case OperatorCheck::kPasswordMatches:
      signInOperator(env, user, check.name);
      env.response.redirect(homePage(check.role));
  }
}

void checkloginoperate(PageEnv& env, const Site& site) {
  requireFormPost(env);
  beginJsonReply(env);
  const std::string user = formField(env, "username");
  const std::string password = formField(env, "password");
  if (user.empty() || password.empty()) {
    replyError(env, "用户名或密码不能为空");
    return;
  }
  std::optional<OperatorCheck> delayed = checkOperatorDelayed(site, user, password);
  if (!delayed) {
    replyError(env, kTooManyAttempts);
    return;
  }
  OperatorCheck& check = *delayed;
  switch (check.outcome) {
    case OperatorCheck::kUnknownUser:
    case OperatorCheck::kWrongPassword:
      replyError(env, kSignInRefusedReply);
      return;
    case OperatorCheck::kNoPassword:
      replyError(env, kNoPasswordYet);
      return;
    case OperatorCheck::kOneTimePassword:
      // The workspace's re-login box has no room for the choice: the sign-in page has.
      replyError(env, kChooseOnSignInPage);
      return;
    case OperatorCheck::kPasswordMatches:
      signInOperator(env, user, check.name);
      replyResult(env, "success");
      return;
  }
}

// A named administrator signs in again here under their own staff number.
bool signInNamedAdministrator(PageEnv& env, const Site& site, const std::string& user,
                              const std::string& password) {
  if (user.empty() || password.empty()) return false;
  const std::optional<OperatorCheck> check = checkOperatorDelayed(site, user, password);
  if (!check || check->outcome != OperatorCheck::kPasswordMatches ||
      !mayUse(check->role, "adminusers.vexa")) {
    return false;
  }
  signInOperator(env, user, check->name);
  return true;
}

void checkloginadmin(PageEnv& env, const Site& site) {
  requireFormPost(env);
  beginJsonReply(env);
  const std::string user = formField(env, "username");
  const std::string password = formField(env, "password");
  const AdministratorCheck check = checkAdministrator(site, user, password);
  if (check == AdministratorCheck::kNotAdministrator &&
      signInNamedAdministrator(env, site, user, password)) {
    replyResult(env, "success");
    return;
  }
  switch (check) {
    case AdministratorCheck::kSignedIn:
    case AdministratorCheck::kMustChangePassword:
      signInAdministrator(env, check);
      replyResult(env, "success");
      return;
    case AdministratorCheck::kPaused:
      replyError(env, kTooManyAttempts);
      return;
    case AdministratorCheck::kNotAdministrator:
      replyError(env, "用户名或密码错误！");
      return;
  }
}

void index(PageEnv& env, const Site& site) {
  if (passwordChangePending(env)) env.response.redirect(kAdminPasswordPage);
  env.response.redirect(homePage(signedInActor(env, site).role));
}

// A new id last: a browser restores a page from its back-forward cache only while the cookies
// are as they were, so after signing out Back asks the server again.
void logout(PageEnv& env) {
  // By a post only, so a link or picture on another site cannot sign a desk out.
  requirePost(env);
  env.setSession(kSessionAdmin, std::nullopt);
  env.setSession(kSessionOperator, std::nullopt);
  env.setSession(kSessionRole, std::nullopt);
  env.setSession(kSessionChoosing, std::nullopt);
  env.request.sessionId = HttpServer::newSessionId();
  env.response.redirect("login.vexa");
}

// Reading the session is what keeps it alive.
void keepsession(PageEnv& env, const Site& site) { guard(env, site, "keepsession.vexa"); }

}  // namespace

void registerAuthPages(HttpServer::Registry& registry, const Site& site) {
  registry.add("/login.vexa", [site](PageEnv& env) { login(env, site); });
  registry.add("/signin.vexa", [site](PageEnv& env) { signin(env, site); });
  registry.add("/checkloginoperate.vexa", [site](PageEnv& env) { checkloginoperate(env, site); });
  registry.add("/checkloginadmin.vexa", [site](PageEnv& env) { checkloginadmin(env, site); });
  registry.add("/index.vexa", [site](PageEnv& env) { index(env, site); });
  registry.add("/logout.vexa", logout);
  registry.add("/keepsession.vexa", [site](PageEnv& env) { keepsession(env, site); });
}

}  // namespace pages
