// The administrator's password: the setting `adminpassword` (or the starter password without
// one) until the administrator chooses one of their own. The chosen one is kept in the table
// Settings as a salted, slow digest, beside a digest of the setting it replaced, so that a
// changed setting takes over again (the way to reset it). Safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "pages/Site.h"
#include "store/AdminLog.h"

namespace pages {

// The fewest characters of a password the administrator keeps without being asked to change it.
inline constexpr std::size_t kMinAdminPasswordCharacters = 8;
// PBKDF2 rounds of a new digest; a stored digest names its own.
inline constexpr unsigned kSlowDigestIterations = 200000;

// The stored form of `password`: "pbkdf2-sha256$<rounds>$<salt>$<key>", salt and key in hex.
std::string slowDigest(std::string_view password);

// Returns true iff `stored` is a slowDigest of `password`.
bool slowDigestMatches(std::string_view stored, std::string_view password);

// What a password given for the administrator is.
enum class AdminPasswordCheck {
  kWrong,
  kRight,
  kRightMustChange,  // the setting's password, which is the starter one or too short
};

AdminPasswordCheck checkAdminPassword(const Site& site, std::string_view password);

// Stores `password` as the administrator's own, when it is `repeated`, long enough and not the
// setting's, and logs that `actor` set it; otherwise returns the refusal and stores nothing.
std::optional<std::string> changeAdminPassword(const Site& site, std::string_view password,
                                               std::string_view repeated,
                                               std::string_view actor = store::kAdminActor);

}  // namespace pages
