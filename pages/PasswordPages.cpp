// The forms that set a password of one's own before anything else opens: adminpassword, for the
// administrator signed in with the starter or a short password.
#include <optional>
#include <string>

#include "pages/AdminPassword.h"
#include "pages/Alert.h"
#include "pages/Guards.h"
#include "pages/Pages.h"
#include "pages/Partials.h"
#include "pages/Templates.h"

namespace pages {

namespace {

using HttpServer::PageEnv;

// The password form: `title`, a `hint` of the rules, and the refusal of the last try, if any.
void writePasswordForm(PageEnv& env, const Site& site, const std::string& title,
                       const std::string& action, const std::string& hint,
                       const std::optional<std::string>& alert) {
  static const Template page("passwordform.mustache");
  kainjow::mustache::data data;
  setSiteData(data, siteSettings(site));
  data.set("title", title);
  data.set("action", action);
  data.set("hint", hint);
  if (alert) data.set("alert", *alert);
  keepNowhere(env);
  env.print(page.render(data));
}

void adminpassword(PageEnv& env, const Site& site) {
  keepNowhere(env);
  if (administratorSignedIn(env)) env.response.redirect("adminusers.vexa");
  if (!passwordChangePending(env)) env.response.redirect("login.vexa");
  const std::string title = "修改管理员密码";
  const std::string hint = "您正在使用初始密码或过短的密码登录。请设置新的管理员密码（至少" +
                           std::to_string(kMinAdminPasswordCharacters) +
                           "个字符，不能与原密码相同），设置后才能进入管理页面。";
  if (!env.request.post) {
    writePasswordForm(env, site, title, kAdminPasswordPage, hint, std::nullopt);
    return;
  }
  if (std::optional<std::string> refusal = changeAdminPassword(site, formField(env, "newpassword"),
                                                               formField(env, "newpassword2"))) {
    writePasswordForm(env, site, title, kAdminPasswordPage, hint, refusal);
    return;
  }
  env.setSession(kSessionRole, kRoleAdministrator);
  env.print(alertPage(std::nullopt, "管理员密码已修改，请牢记新密码。", "adminusers.vexa"));
}

}  // namespace

void registerPasswordPages(HttpServer::Registry& registry, const Site& site) {
  registry.add(std::string("/") + kAdminPasswordPage,
               [site](PageEnv& env) { adminpassword(env, site); });
}

}  // namespace pages
