#include "pages/Pages.h"

#include <nlohmann/json.hpp>

namespace pages {

void registerPages(HttpServer::Registry& registry, const Site& site) {
  registerAuthPages(registry, site);
  registerLendingPages(registry, site);
  registerOperatePages(registry, site);
}

store::ConnectionPool::Lease openSiteDatabase(const Site& site) {
  return site.databases->take(site.home / "vazur.db");
}

void requireFormPost(HttpServer::PageEnv& env) {
  if (!env.request.post) env.response.error(kIllegalRequestText);
}

std::string formField(const HttpServer::PageEnv& env, const std::string& name) {
  if (!env.request.post) return {};
  auto found = env.request.post->find(name);
  return found == env.request.post->end() ? std::string() : found->second;
}

std::string columnText(const store::Row& row, const char* name) {
  auto found = row.find(name);
  if (found == row.end() || found->is_null()) return {};
  return found->is_string() ? found->get<std::string>() : found->dump();
}

void beginJsonReply(HttpServer::PageEnv& env) {
  env.response.contentType = "text/json";
  env.response.jsonPrettyPrint = true;
}

void replyResult(HttpServer::PageEnv& env, std::string_view result) {
  env.print(nlohmann::json{{"result", result}});
}

void replyError(HttpServer::PageEnv& env, std::string_view alert) {
  env.print(nlohmann::json{{"result", "error"}, {"alert", alert}});
}

}  // namespace pages
