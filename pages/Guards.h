// The session guards that every page outside sign-in runs first, the session values they read,
// and the one table that says which role may use which page or service. A guard that fails
// answers for the page; the page then stops. A guard finds a signed-in operator's role in
// Operators on every request: a deleted operator's session is signed out there and treated as
// expired, and a changed role counts at once. Safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "HttpServer/PageEnv.h"
#include "pages/Site.h"

namespace pages {

// Session keys: "admin" holds kAdministrator or the operator's sign-in name; "operator" the
// operator's name; "role" holds kRoleAdministrator while the built-in administrator is signed
// in. All absent while nobody is signed in. Only "role" says who is the built-in administrator:
// an operator's sign-in name may be any text, kAdministrator included.
inline const std::string kSessionAdmin = "admin";
inline const std::string kSessionOperator = "operator";
inline const std::string kSessionRole = "role";
inline const std::string kAdministrator = "Admin";
inline const std::string kRoleAdministrator = "administrator";
// The name the built-in administrator acts under in the log.
inline constexpr const char* kAdministratorName = "管理员";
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

// ---- Roles ----

// What a signed-in user may do. An operator's role is the text of Operators.Role (see
// roleFromText); kBuiltInAdmin is the administrator of the settings file, who is no row.
enum class Role { kNobody, kViewer, kOperator, kSupervisor, kAdmin, kBuiltInAdmin };

// The role stored as `text` ("viewer", "operator", "supervisor", "admin"); any other text gives
// the fewest rights, kViewer.
Role roleFromText(std::string_view text);

// Who a request acts for.
struct Actor {
  Role role = Role::kNobody;
  // The staff number, kAdministrator for the built-in administrator; "" for nobody.
  std::string number;
  // The operator's name as signed in, kAdministratorName for the built-in administrator.
  std::string name;
};

// The signed-in user of this request: the name and number a log records as "who". Costs one
// query for an operator (none for the built-in administrator or nobody); a session whose staff
// number Operators no longer holds is signed out and gives nobody. The built-in administrator
// whose password change is pending counts as kBuiltInAdmin here.
Actor signedInActor(HttpServer::PageEnv& env, const Site& site);

// Returns true iff the table lets `role` use `page` (a path without the "/", "operate.vexa").
bool mayUse(Role role, std::string_view page);

// The page a user of `role` starts on: the first of the administration, the desk and the list
// that the role may use; "login.vexa" for nobody.
const char* homePage(Role role);

// Runs the guard of `page` from the table. Returns the actor when the role may use it; the
// service kinds have then begun the JSON reply. Otherwise answers for the page: a page redirects
// (nobody to "login.vexa"), which ends it; a service refuses nobody with {"result":"timeout"}
// and a signed-in user with the table's answer for that page, then returns nullopt, or ends the
// page with "非法请求!" where the table says so. The built-in administrator whose password change
// is pending is sent to the change form (pages) or refused with kChangePasswordFirst (services).
std::optional<Actor> guard(HttpServer::PageEnv& env, const Site& site, std::string_view page);

// ---- Sessions ----

// Ends the page with "405 Method Not Allowed" and "Allow: POST" unless the request is a post.
void requirePost(HttpServer::PageEnv& env);

// Returns true iff the built-in administrator is signed in.
bool administratorSignedIn(HttpServer::PageEnv& env);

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

}  // namespace pages
