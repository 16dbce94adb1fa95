#include "pages/Guards.h"

#include "pages/Pages.h"
#include "store/AdminLog.h"
#include "store/Statements.h"

namespace pages {

bool administratorSignedIn(HttpServer::PageEnv& env) {
  return env.getSession(kSessionRole) == kRoleAdministrator;
}

void requirePost(HttpServer::PageEnv& env) {
  if (env.request.method == "POST") return;
  env.response.headers["Allow"] = "POST";
  env.response.errorStatus(405);
}

bool mayUndoEvents(HttpServer::PageEnv& env) { return administratorSignedIn(env); }

std::string auditActor(HttpServer::PageEnv& env) {
  if (administratorSignedIn(env) || passwordChangePending(env)) {
    return std::string(store::kAdminActor);
  }
  std::string user = env.getSession(kSessionAdmin);
  return user.empty() ? env.getSession(kSessionChoosing) : user;
}

// A new id first, so that an id handed out before the sign-in is worth nothing after it.
void signInOperator(HttpServer::PageEnv& env, const std::string& user, const std::string& name) {
  env.renewSessionId();
  env.setSession(kSessionAdmin, user);
  env.setSession(kSessionOperator, name);
  env.setSession(kSessionRole, std::nullopt);
  env.setSession(kSessionChoosing, std::nullopt);
}

void startChoosingPassword(HttpServer::PageEnv& env, const std::string& user) {
  env.renewSessionId();
  env.setSession(kSessionAdmin, std::nullopt);
  env.setSession(kSessionOperator, std::nullopt);
  env.setSession(kSessionRole, std::nullopt);
  env.setSession(kSessionChoosing, user);
}

bool passwordChangePending(HttpServer::PageEnv& env) {
  return env.getSession(kSessionRole) == kRolePasswordChange;
}

namespace {

void sendPendingToChange(HttpServer::PageEnv& env) {
  if (passwordChangePending(env)) env.response.redirect(kAdminPasswordPage);
}

void refusePending(HttpServer::PageEnv& env) {
  if (!passwordChangePending(env)) return;
  replyError(env, kChangePasswordFirst);
  env.response.close();
}

}  // namespace

std::string signedInName(HttpServer::PageEnv& env, const Site& site) {
  // Whatever a guard lets through is for the signed-in user only: on a shared desk, Back after
  // signing out must not show it from the browser's cache.
  keepNowhere(env);
  std::string admin = env.getSession(kSessionAdmin);
  if (admin.empty() || administratorSignedIn(env) || passwordChangePending(env)) return admin;
  if (openSiteDatabase(site)->stepQuery(store::sql::kOperatorExists, {admin})) return admin;
  env.setSession(kSessionAdmin, std::nullopt);
  env.setSession(kSessionOperator, std::nullopt);
  return {};
}

std::string operatorPageGuard(HttpServer::PageEnv& env, const Site& site) {
  sendPendingToChange(env);
  std::string admin = signedInName(env, site);
  if (admin.empty()) env.response.redirect("login.vexa");
  if (administratorSignedIn(env)) env.response.redirect("adminusers.vexa");
  return admin;
}

std::string signedInPageGuard(HttpServer::PageEnv& env, const Site& site) {
  sendPendingToChange(env);
  std::string admin = signedInName(env, site);
  if (admin.empty()) env.response.redirect("login.vexa");
  return admin;
}

void adminPageGuard(HttpServer::PageEnv& env) {
  keepNowhere(env);
  sendPendingToChange(env);
  if (!administratorSignedIn(env)) env.response.redirect("login.vexa");
}

std::optional<SessionOperator> operatorServiceGuard(HttpServer::PageEnv& env, const Site& site) {
  beginJsonReply(env);
  refusePending(env);
  // The administrator keeps the name of an operator signed in before, but lends as nobody.
  const bool administrator = administratorSignedIn(env);
  SessionOperator signedIn{administrator ? std::string() : signedInName(env, site),
                           env.getSession(kSessionOperator)};
  if (signedIn.cid.empty() || signedIn.name.empty()) {
    replyResult(env, "timeout");
    return std::nullopt;
  }
  return signedIn;
}

bool signedInServiceGuard(HttpServer::PageEnv& env, const Site& site) {
  beginJsonReply(env);
  refusePending(env);
  if (!signedInName(env, site).empty()) return true;
  replyResult(env, "timeout");
  return false;
}

bool adminServiceGuard(HttpServer::PageEnv& env) {
  beginJsonReply(env);
  refusePending(env);
  if (administratorSignedIn(env)) return true;
  replyResult(env, "timeout");
  return false;
}

}  // namespace pages
