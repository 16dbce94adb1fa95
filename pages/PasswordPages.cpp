// The forms that set a password of one's own before anything else opens: adminpassword, for the
// administrator signed in with the starter or a short password, and choosepassword, for an
// operator signed in with the one-time password the administrator gave.
#include <optional>
#include <string>

#include "HttpServer/HttpDate.h"
#include "pages/AdminPassword.h"
#include "pages/AdminTable.h"
#include "pages/Alert.h"
#include "pages/Guards.h"
#include "pages/Pages.h"
#include "pages/Partials.h"
#include "pages/Passwords.h"
#include "pages/Templates.h"
#include "store/AdminLog.h"
#include "store/Statements.h"
#include "store/WriteTransaction.h"

namespace pages {

namespace {

using HttpServer::PageEnv;

// The password form: `title`, a `hint` of the rules, and the refusal of the last try, if any.
void writePasswordForm(PageEnv& env, const Site& site, const std::string& title,
                       const std::string& action, const std::string& hint,
                       const std::optional<std::string>& alert) {
  // Built on the first call and then shared by both password pages; C++ makes this initialization
  // thread-safe.
  static const Template page("passwordform.mustache");
  kainjow::mustache::data data;
  setSiteData(data, siteSettings(site));
  data.set("title", title);
  data.set("action", action);
  data.set("hint", hint);
  // Set only after a refusal, so a first visit has no "alert" key at all.
  if (alert) data.set("alert", *alert);
  keepNowhere(env);
  env.print(page.render(data));
}

// A GET shows the form and a POST tries the change; a refusal shows the form again with its
// reason, while success raises the session to administrator.
void adminpassword(PageEnv& env, const Site& site) {
  keepNowhere(env);
  if (administratorSignedIn(env)) env.response.redirect("adminusers.vexa");
  // Reached by sessions that are not fully signed in; those without a pending change have to sign
  // in first.
  if (!passwordChangePending(env)) env.response.redirect("login.vexa");
  const std::string title = "修改管理员密码";
  const std::string hint = "您正在使用初始密码或过短的密码登录。请设置新的管理员密码（至少" +
                           std::to_string(kMinAdminPasswordCharacters) +
                           "个字符，不能与原密码相同），设置后才能进入管理页面。";
  if (!env.request.post) {
    writePasswordForm(env, site, title, kAdminPasswordPage, hint, std::nullopt);
    return;
  }
  // A returned text is the reason for refusing; nullopt means that the password was changed.
  if (std::optional<std::string> refusal = changeAdminPassword(
          site, formField(env, "newpassword"), formField(env, "newpassword2"), auditActor(env))) {
    writePasswordForm(env, site, title, kAdminPasswordPage, hint, refusal);
    return;
  }
  // Must come after the change has succeeded: this role is what opens the management pages.
  env.setSession(kSessionRole, kRoleAdministrator);
  env.print(alertPage(std::nullopt, "管理员密码已修改，请牢记新密码。", "adminusers.vexa"));
}

// Replaces a one-time password with one the operator chooses. The form is checked first, then the
// stored password within a write transaction, and only after that is the answer written and the
// operator signed in.
void choosepassword(PageEnv& env, const Site& site) {
  keepNowhere(env);
  // The name comes from the session and not from the form, so a post can only set the password of
  // the operator who signed in with the one-time password.
  const std::string user = env.getSession(kSessionChoosing);
  if (user.empty()) env.response.redirect("login.vexa");
  const std::string title = "设置新密码";
  const std::string hint = "您用管理员给的一次性密码登录。请设置您自己的登录密码（至少" +
                           std::to_string(kMinOperatorPasswordCharacters) +
                           "个字符），设置后才能使用系统。";
  if (!env.request.post) {
    writePasswordForm(env, site, title, kChoosePasswordPage, hint, std::nullopt);
    return;
  }
  const std::string password = formField(env, "newpassword");
  // Kept rather than answered at once, since a stale one-time password must take precedence and is
  // known only after the read below.
  std::optional<std::string> refusal;
  if (password != formField(env, "newpassword2")) {
    refusal = "两次输入的密码不一致";
  } else if (characterCount(password) < kMinOperatorPasswordCharacters) {
    refusal = "新密码至少需要" + std::to_string(kMinOperatorPasswordCharacters) + "个字符";
  }
  auto db = openSiteDatabase(site);
  std::optional<store::Row> row;
  bool stale = false;
  {
    // Ended before any answer is written, so a slow client never holds the write lock.
    store::WriteTransaction transaction(*db);
    // Read inside the transaction, so that the checks and the update work on the same stored
    // value.
    row = db->stepQuery(store::sql::kFindOperator, {user});
    // A deleted operator and a NULL password both become "", which lacks the prefix and therefore
    // counts as stale.
    const std::string stored = row ? columnText(*row, "Password") : std::string();
    // Reset again or deleted meanwhile: that one-time password is worth nothing any more.
    stale = !stored.starts_with(kOneTimePrefix);
    // The new password is hashed as the old one was, with the prefix cut off the stored text: for
    // "ONCE:" followed by 32 hex digits, substr(5) leaves the 32 digits to compare.
    if (!stale && !refusal &&
        digestMatches(stored.substr(kOneTimePrefix.size()), operatorDigest(user, password))) {
      refusal = "新密码不能与一次性密码相同";
    }
    if (!stale && !refusal) {
      const std::string chosen = operatorDigest(user, password);
      // The new digest carries no "ONCE:", so from now on this page finds the row stale and cannot
      // set the password a second time.
      db->exec(store::sql::kStoreChosenPassword, {chosen, user, stored});
      // Logged before the commit, so the new password and its log entry are stored together or not
      // at all. The values logged are state texts, 一次性密码 before and 已设置 after, never digests.
      store::appendAdminLog(*db,
                            {.time = HttpServer::formatLocalDateTime(siteNow(site)),
                             .actor = auditActor(env),
                             .action = store::kAdminSetPassword,
                             .table = store::kAdminOperators,
                             .rowId = std::nullopt,
                             .key = user,
                             .oldKey = {},
                             .oldValues = store::fieldList({{"密码", passwordStateText(stored)}}),
                             .newValues = store::fieldList({{"密码", passwordStateText(chosen)}})});
      transaction.commit();
    }
  }
  // Tested before the refusal, as trying again could not succeed. The name is cleared so that the
  // form stays closed until the next sign-in. The code below relies on the redirect ending the
  // page, since the row may be missing here.
  if (stale) {
    env.setSession(kSessionChoosing, std::nullopt);
    env.response.redirect("login.vexa");
  }
  if (refusal) {
    writePasswordForm(env, site, title, kChoosePasswordPage, hint, refusal);
    return;
  }
  // A row exists at this point, because a missing one counts as stale.
  signInOperator(env, user, columnText(*row, "Name"));
  env.print(alertPage(std::nullopt, "密码已设置，请牢记您的登录密码。",
                      homePage(roleFromText(columnText(*row, "Role")))));
}

}  // namespace

void registerPasswordPages(HttpServer::Registry& registry, const Site& site) {
  // The handler keeps its own copy of the Site, whose connection pool is shared through a
  // shared_ptr. The slash is added here because the constant also serves as the form's relative
  // action.
  registry.add(std::string("/") + kAdminPasswordPage,
               [site](PageEnv& env) { adminpassword(env, site); });
  registry.add(std::string("/") + kChoosePasswordPage,
               [site](PageEnv& env) { choosepassword(env, site); });
}

}  // namespace pages
