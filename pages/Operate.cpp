// The operator workspace: operate. The page is static but for the two session values; the
// workspace script js/operate.js does the work.
#include <string>

#include "pages/Guards.h"
#include "pages/Pages.h"
#include "pages/Partials.h"
#include "pages/Templates.h"

namespace pages {

namespace {

using HttpServer::PageEnv;

void operate(PageEnv& env, const Site& site) {
  const std::optional<Actor> actor = guard(env, site, "operate.vexa");
  static const Template page("operate.mustache");
  kainjow::mustache::data data =
      workingPageData(navItemsFor(actor->role, "operate.vexa"), actor->number);
  data.set("operatorName", actor->name);
  setSiteData(data, siteSettings(site));
  env.print(page.render(data));
}

}  // namespace

void registerOperatePages(HttpServer::Registry& registry, const Site& site) {
  registry.add("/operate.vexa", [site](PageEnv& env) { operate(env, site); });
}

}  // namespace pages
