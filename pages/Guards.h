// The session guards that every page outside sign-in runs first, and the session values they
// read. A guard that fails answers for the page; the page then stops. A guard that passes an
// operator also finds the operator's staff number in Operators: a deleted operator's session is
// signed out there and treated as expired. Safe from any thread.
#pragma once

#include <optional>
#include <string>

#include "HttpServer/PageEnv.h"
#include "pages/Site.h"

namespace pages {

// Session keys: "admin" holds kAdministrator or the operator's sign-in name; "operator" the
// operator's name; "role" holds kRoleAdministrator while the administrator is signed in. All
// absent while nobody is signed in. Only "role" says who is the administrator: an operator's
// sign-in name may be any text, kAdministrator included.
inline const std::string kSessionAdmin = "admin";
inline const std::string kSessionOperator = "operator";
inline const std::string kSessionRole = "role";
inline const std::string kAdministrator = "Admin";
inline const std::string kRoleAdministrator = "administrator";
// The administrator signed in with a password that must be changed first: only the change form
// (kAdminPasswordPage) opens; every other guard sends there or refuses.
inline const std::string kRolePasswordChange = "administrator-password";
inline constexpr const char* kAdminPasswordPage = "adminpassword.vexa";
inline constexpr const char* kChangePasswordFirst = "请先修改管理员密码";
// "choosepassword" holds the staff number of an operator who signed in with a one-time password
// and is choosing one of their own on kChoosePasswordPage; that session is nobody's otherwise.
inline const std::string kSessionChoosing = "choosepassword";
inline constexpr const char* kChoosePasswordPage = "choosepassword.vexa";
inline constexpr const char* kChooseOnSignInPage = "请从登录页面登录，设置您自己的密码";

// Ends the page with "405 Method Not Allowed" and "Allow: POST" unless the request is a post.
void requirePost(HttpServer::PageEnv& env);

// Returns true iff the administrator is signed in.
bool administratorSignedIn(HttpServer::PageEnv& env);

// Returns true iff the signed-in user may undo a recorded event: the one place that says who.
bool mayUndoEvents(HttpServer::PageEnv& env);

// The name the administration log gives whoever the session is signed in as: the one place that
// says who made a change. store::kAdminActor for the administrator (also while the password
// change is pending), otherwise the operator's staff number, signed in or choosing a password.
std::string auditActor(HttpServer::PageEnv& env);

// Signs the operator `user` named `name` in, on a new session id.
void signInOperator(HttpServer::PageEnv& env, const std::string& user, const std::string& name);

// Signs out whoever was signed in and lets the operator `user` choose a password, on a new id.
void startChoosingPassword(HttpServer::PageEnv& env, const std::string& user);

// Returns true iff the administrator is signed in but must change the password first.
bool passwordChangePending(HttpServer::PageEnv& env);

// The session's "admin" value: "" when nobody is signed in, or when an operator is whose staff
// number Operators no longer holds (that session is then signed out).
std::string signedInName(HttpServer::PageEnv& env, const Site& site);

// ---- Page guards: on failure they redirect, which ends the page ----

// Every page guard sends an administrator whose password change is pending to the change form.

// Passes an operator; sends nobody to "login.vexa" and the administrator to "adminusers.vexa".
// Returns the session's "admin" value.
std::string operatorPageGuard(HttpServer::PageEnv& env, const Site& site);

// Passes the administrator and operators; sends nobody to "login.vexa". Returns "admin".
std::string signedInPageGuard(HttpServer::PageEnv& env, const Site& site);

// Passes the administrator; sends everyone else to "login.vexa".
void adminPageGuard(HttpServer::PageEnv& env);

// ---- Service guards: they begin the JSON reply; on failure they write {"result":"timeout"}
// and the page returns at once; an administrator whose password change is pending gets the
// error kChangePasswordFirst instead, which ends the page ----

// The signed-in operator a service acts for, read once from the session.
struct SessionOperator {
  std::string cid;   // "admin": the operator's staff number
  std::string name;  // "operator"
};

// The operator, when "admin" and "operator" are both set; otherwise nullopt after the reply.
std::optional<SessionOperator> operatorServiceGuard(HttpServer::PageEnv& env, const Site& site);

// Returns true iff anyone is signed in; otherwise false after the reply.
[[nodiscard]] bool signedInServiceGuard(HttpServer::PageEnv& env, const Site& site);

// Returns true iff the administrator is signed in; otherwise false after the reply.
[[nodiscard]] bool adminServiceGuard(HttpServer::PageEnv& env);

}  // namespace pages
