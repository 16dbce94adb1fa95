// The two kinds of password: the administrator's from the server setting, and the operators'
// digests stored in Operators.Password. Safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "pages/Site.h"

namespace pages {

// Appended to every operator digest input. A constant, not the administrator password, so that
// stored digests keep verifying when that setting changes.
inline constexpr std::string_view kPasswordSalt = "tovel";

// The administrator password when the setting is missing or empty.
inline constexpr std::string_view kDefaultAdminPassword = "tovel";

// The stored form of an operator's password: MD5 of name + password + salt, 32 upper-case hex.
std::string operatorDigest(std::string_view signInName, std::string_view password);

// Marks a stored digest as that of a one-time password the administrator gave: the operator
// signs in with it only to choose a password of their own. No digest holds a ":".
inline constexpr std::string_view kOneTimePrefix = "ONCE:";
// The fewest characters of a password an operator chooses.
inline constexpr std::size_t kMinOperatorPasswordCharacters = 6;

// The stored form of a one-time password: kOneTimePrefix and operatorDigest.
std::string oneTimeDigest(std::string_view signInName, std::string_view password);

// A new one-time password: kOneTimePasswordCharacters letters and digits that are hard to mix up.
inline constexpr std::size_t kOneTimePasswordCharacters = 10;
std::string newOneTimePassword();

// Returns true iff the stored digest `stored` is `computed`, letter case ignored.
bool digestMatches(std::string_view stored, std::string_view computed);

// What the pages and the administration log show of a stored operator password: whether there
// is one (已设置, 一次性密码, 未设置), never the digest.
const char* passwordStateText(std::string_view stored);

// The administrator password: the setting, or kDefaultAdminPassword without one.
std::string adminPassword(const Site& site);

}  // namespace pages
