// The administrator's view of the service's backups: the line on the book list that tells when
// the newest copy was written, and backupnow, the service of its button 立即备份.
#include <nlohmann/json.hpp>
#include <string>

#include "HttpServer/HttpDate.h"
#include "pages/Guards.h"
#include "pages/Pages.h"
#include "platform/Files.h"

namespace pages {

namespace {

using HttpServer::PageEnv;

// A newest copy older than this is shown in red: a night's copy has failed at least once.
constexpr std::time_t kStaleAfterSeconds = 2 * 24 * 60 * 60;

constexpr const char* kNeverText = "从未备份";
constexpr const char* kLastText = "上次备份：";

struct BackupLine {
  std::string text;
  bool stale;
};

BackupLine backupLine(const Site& site) {
  const std::optional<std::time_t> last = site.backups->lastGood();
  if (!last) return {kNeverText, true};
  return {kLastText + HttpServer::formatLocalDateTime(*last),
          siteNow(site) - *last > kStaleAfterSeconds};
}

// POST, no fields: writes today's copy now and answers its time, or why it failed.
void backupnow(PageEnv& env, const Site& site) {
  requirePost(env);
  if (!guard(env, site, "backupnow.vexa")) return;
  const store::BackupOutcome outcome = site.backups->backupNow();
  if (!outcome.ok) {
    replyError(env, "备份失败：" + outcome.failure);
    return;
  }
  env.print(nlohmann::json{{"result", "success"},
                           {"alert", "已备份到 " + platform::utf8Name(outcome.file)},
                           {"backup", backupLine(site).text}});
}

}  // namespace

void setBackupLine(kainjow::mustache::data& data, const Site& site) {
  const BackupLine line = backupLine(site);
  data.set("backupLine", line.text);
  data.set("backupStale", line.stale);
}

void registerBackupPages(HttpServer::Registry& registry, const Site& site) {
  registry.add("/backupnow.vexa", [site](PageEnv& env) { backupnow(env, site); });
}

}  // namespace pages
