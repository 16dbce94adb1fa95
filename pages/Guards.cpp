#include "pages/Guards.h"

#include "pages/Pages.h"

namespace pages {

std::string operatorPageGuard(HttpServer::PageEnv& env) {
  std::string admin = env.getSession(kSessionAdmin);
  if (admin.empty()) env.response.redirect("login.vexa");
  if (admin == kAdministrator) env.response.redirect("adminusers.vexa");
  return admin;
}

std::string signedInPageGuard(HttpServer::PageEnv& env) {
  std::string admin = env.getSession(kSessionAdmin);
  if (admin.empty()) env.response.redirect("login.vexa");
  return admin;
}

void adminPageGuard(HttpServer::PageEnv& env) {
  if (env.getSession(kSessionAdmin) != kAdministrator) env.response.redirect("login.vexa");
}

std::optional<SessionOperator> operatorServiceGuard(HttpServer::PageEnv& env) {
  beginJsonReply(env);
  SessionOperator signedIn{env.getSession(kSessionAdmin), env.getSession(kSessionOperator)};
  if (signedIn.cid.empty() || signedIn.name.empty()) {
    replyResult(env, "timeout");
    return std::nullopt;
  }
  return signedIn;
}

bool signedInServiceGuard(HttpServer::PageEnv& env) {
  beginJsonReply(env);
  if (!env.getSession(kSessionAdmin).empty()) return true;
  replyResult(env, "timeout");
  return false;
}

bool adminServiceGuard(HttpServer::PageEnv& env) {
  beginJsonReply(env);
  if (env.getSession(kSessionAdmin) == kAdministrator) return true;
  replyResult(env, "timeout");
  return false;
}

}  // namespace pages
