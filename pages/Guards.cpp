#include "pages/Guards.h"

#include "pages/Pages.h"

namespace pages {

bool administratorSignedIn(HttpServer::PageEnv& env) {
  return env.getSession(kSessionRole) == kRoleAdministrator;
}

std::string operatorPageGuard(HttpServer::PageEnv& env) {
  std::string admin = env.getSession(kSessionAdmin);
  if (admin.empty()) env.response.redirect("login.vexa");
  if (administratorSignedIn(env)) env.response.redirect("adminusers.vexa");
  return admin;
}

std::string signedInPageGuard(HttpServer::PageEnv& env) {
  std::string admin = env.getSession(kSessionAdmin);
  if (admin.empty()) env.response.redirect("login.vexa");
  return admin;
}

void adminPageGuard(HttpServer::PageEnv& env) {
  if (!administratorSignedIn(env)) env.response.redirect("login.vexa");
}

std::optional<SessionOperator> operatorServiceGuard(HttpServer::PageEnv& env) {
  beginJsonReply(env);
  SessionOperator signedIn{env.getSession(kSessionAdmin), env.getSession(kSessionOperator)};
  // The administrator keeps the name of an operator signed in before, but lends as nobody.
  if (signedIn.cid.empty() || signedIn.name.empty() || administratorSignedIn(env)) {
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
  if (administratorSignedIn(env)) return true;
  replyResult(env, "timeout");
  return false;
}

}  // namespace pages
