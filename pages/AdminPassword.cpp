/*
 * Checks and changes the administrator's password, which is either the plain setting or a chosen
 * one kept as a digest in Settings. A change writes two digests, one of the new password and one
 * of the setting in force at that moment. A check first tests the current setting against the
 * second digest: if it matches, only the chosen password counts, otherwise only the setting does.
 * The helpers above them build the digest text and take it apart again, and reject malformed text
 * instead of throwing.
 */
#include "pages/AdminPassword.h"

#include <charconv>
#include <stdexcept>

#include "HttpServer/HttpDate.h"
#include "pages/AdminTable.h"
#include "pages/Pages.h"
#include "pages/Passwords.h"
#include "platform/PasswordKey.h"
#include "platform/Random.h"
#include "store/Statements.h"
#include "store/WriteTransaction.h"

namespace pages {

namespace {

namespace sql = store::sql;

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr std::size_t kSaltBytes = 16;
// In the stored hex form the 16 salt bytes take 32 digits and these 32 key bytes take 64.
constexpr std::size_t kKeyBytes = 32;
// The names of the two rows in Settings.
constexpr const char* kChosenName = "adminpassword";
constexpr const char* kSettingSeenName = "adminpassword.setting";

std::string toHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char byte : bytes) {
    // The cast matters where char is signed: a byte such as 0xAF would be negative and index
    // outside the digits. Here it gives 10 and then 15, so "af".
    hex += kDigits[static_cast<unsigned char>(byte) >> 4];
    hex += kDigits[static_cast<unsigned char>(byte) & 0xF];
  }
  return hex;
}

// The inverse of toHex. An odd length or a character that is no hex digit gives nullopt; an empty
// text gives empty bytes, which the caller has to judge.
std::optional<std::string> fromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t at = 0; at < hex.size(); at += 2) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(hex.data() + at, hex.data() + at + 2, value, 16);
    // from_chars stops at the first character it can't use without reporting an error: "4g" reads
    // as 4. Only the end pointer shows that the second digit was missing.
    if (ec != std::errc() || end != hex.data() + at + 2) return std::nullopt;
    bytes += static_cast<char>(value);
  }
  return bytes;
}

// Splits "a$b$c$d" into its four parts.
std::optional<std::array<std::string_view, 4>> digestParts(std::string_view stored) {
  std::array<std::string_view, 4> parts;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The first three parts end at a '$' and the last takes the rest. Fewer than three '$'
    // therefore gives nullopt, while a fourth stays in the last part, where fromHex refuses it.
    const std::size_t end = i + 1 < parts.size() ? stored.find('$') : stored.size();
    if (end == std::string_view::npos) return std::nullopt;
    parts[i] = stored.substr(0, end);
    // The last part has no '$' behind it, so end + 1 is one past the size; removing more than
    // there is would be undefined behaviour.
    stored.remove_prefix(std::min(stored.size(), end + 1));
  }
  return parts;
}

// Compares in time independent of where the texts differ.
bool sameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

// A missing row gives nullopt, which differs from a row whose value is empty.
std::optional<std::string> readSetting(store::Database& db, const char* name) {
  const std::optional<store::Row> row = db.stepQuery(sql::kReadSetting, {std::string(name)});
  if (!row) return std::nullopt;
  return columnText(*row, "Value");
}

}  // namespace

// The salt is new on each call, so two digests of one password differ; compare with
// slowDigestMatches, not as texts.
std::string slowDigest(std::string_view password) {
  std::string salt(kSaltBytes, '\0');
  if (!platform::secureRandom(reinterpret_cast<unsigned char*>(salt.data()), salt.size())) {
    throw std::runtime_error("no random bytes for a password's salt");
  }
  return std::string(kScheme) + "$" + std::to_string(kSlowDigestIterations) + "$" + toHex(salt) +
         "$" + toHex(platform::pbkdf2Sha256(password, salt, kSlowDigestIterations, kKeyBytes));
}

bool slowDigestMatches(std::string_view stored, std::string_view password) {
  const auto parts = digestParts(stored);
  if (!parts || (*parts)[0] != kScheme) return false;
  unsigned rounds = 0;
  const std::string_view roundsText = (*parts)[1];
  const auto [end, ec] =
      std::from_chars(roundsText.data(), roundsText.data() + roundsText.size(), rounds);
  const std::optional<std::string> salt = fromHex((*parts)[2]);
  const std::optional<std::string> key = fromHex((*parts)[3]);
  // Damaged text counts as no match. The empty key needs its own test: a key of length 0 would be
  // compared with zero derived bytes and so match any password.
  if (ec != std::errc() || end != roundsText.data() + roundsText.size() || rounds == 0 || !salt ||
      !key || key->empty()) {
    return false;
  }
  // Rounds and key length come from the stored text, so digests made earlier still match after the
  // constants change.
  return sameBytes(platform::pbkdf2Sha256(password, *salt, rounds, key->size()), *key);
}

AdminPasswordCheck checkAdminPassword(const Site& site, std::string_view password) {
  const std::string setting = adminPassword(site);
  std::optional<std::string> chosen;
  std::optional<std::string> settingSeen;
  {
    // The block gives up the database handle before the slow digests are computed.
    auto db = openSiteDatabase(site);
    chosen = readSetting(*db, kChosenName);
    settingSeen = readSetting(*db, kSettingSeenName);
  }
  // The chosen password holds while the setting is the one it replaced.
  if (chosen && settingSeen && slowDigestMatches(*settingSeen, setting)) {
    return slowDigestMatches(*chosen, password) ? AdminPasswordCheck::kRight
                                                : AdminPasswordCheck::kWrong;
  }
  if (!sameBytes(password, setting)) return AdminPasswordCheck::kWrong;
  // The given password equals the setting here, so judging the setting judges both. Length is
  // counted in characters, not bytes: with a minimum of 8, seven characters must be changed and
  // eight are enough.
  const bool weak =
      setting == kDefaultAdminPassword || characterCount(setting) < kMinAdminPasswordCharacters;
  return weak ? AdminPasswordCheck::kRightMustChange : AdminPasswordCheck::kRight;
}

std::optional<std::string> changeAdminPassword(const Site& site, std::string_view password,
                                               std::string_view repeated, std::string_view actor) {
  if (password != repeated) return "两次输入的密码不一致";
  if (characterCount(password) < kMinAdminPasswordCharacters) {
    return "新密码至少需要" + std::to_string(kMinAdminPasswordCharacters) + "个字符";
  }
  const std::string setting = adminPassword(site);
  if (password == setting) return "新密码不能与原密码相同";
  // Both digests are made before the transaction begins, so their many rounds don't prolong the
  // write lock.
  const std::string chosen = slowDigest(password);
  const std::string settingSeen = slowDigest(setting);
  auto db = openSiteDatabase(site);
  // The two settings and the log entry are committed together. checkAdminPassword needs both rows:
  // with only one of them it would go on using the setting.
  store::WriteTransaction transaction(*db);
  db->exec(sql::kWriteSetting, {std::string(kChosenName), chosen});
  db->exec(sql::kWriteSetting, {std::string(kSettingSeenName), settingSeen});
  // The entry records who set the password and when; the value fields stay empty, so neither
  // password nor digest gets into the log.
  store::appendAdminLog(*db, {.time = HttpServer::formatLocalDateTime(siteNow(site)),
                              .actor = std::string(actor),
                              .action = store::kAdminSetPassword,
                              .table = store::kAdminSettings,
                              .rowId = std::nullopt,
                              .key = std::string(store::kAdminActor),
                              .oldKey = {},
                              .oldValues = {},
                              .newValues = {}});
  transaction.commit();
  return std::nullopt;
}

}  // namespace pages
