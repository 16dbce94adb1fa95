/*
 * Builds the template data behind the shared page pieces: the site's name and build year, the menu
 * a role gets, and the re-login box. A page takes its menu from navItemsFor or adminNavItems, or
 * lists the entries itself, and hands it to workingPageData.
 */
#include "pages/Partials.h"

namespace pages {

namespace mustache = kainjow::mustache;

void setSiteData(mustache::data& data, const SiteSettings& settings) {
  data.set("sitename", settings.siteName);
  data.set("buildYear", RB_BUILD_YEAR);
}

mustache::data workingPageData(std::initializer_list<NavItem> navItems,
                               std::optional<std::string> fixedUser) {
  // The explicit vector selects the other overload; passing the list on as it is would call this
  // function again.
  return workingPageData(std::vector<NavItem>(navItems), std::move(fixedUser));
}

std::vector<NavItem> adminNavItems(std::string_view activeHref) {
  std::vector<NavItem> items{
      {"记录簿管理", "adminusers.vexa", false},     {"操作员管理", "adminoperators.vexa", false},
      {"借阅人管理", "adminborrowers.vexa", false}, {"借阅情况", "viewbooks.vexa", false},
      {"报表打印", "operationlog.vexa", false},     {"管理日志", "adminlog.vexa", false}};
  // Compared by content; an href that matches no entry leaves the whole menu inactive.
  for (NavItem& item : items) item.active = item.href == activeHref;
  return items;
}

std::vector<NavItem> navItemsFor(Role role, std::string_view activeHref) {
  // The right to use adminusers.vexa stands for being an administrator here.
  if (mayUse(role, "adminusers.vexa")) return adminNavItems(activeHref);
  std::vector<NavItem> items;
  for (NavItem item :
       {NavItem{"借还操作", "operate.vexa", false}, NavItem{"记录查看", "viewbooks.vexa", false}}) {
    if (!mayUse(role, item.href)) continue;
    item.active = item.href == activeHref;
    items.push_back(item);
  }
  return items;
}

mustache::data workingPageData(const std::vector<NavItem>& navItems,
                               std::optional<std::string> fixedUser) {
  mustache::data items{mustache::data::type::list};
  for (const NavItem& item : navItems) {
    mustache::data entry;
    entry.set("label", std::string(item.label));
    entry.set("href", std::string(item.href));
    entry.set("active", item.active);
    items.push_back(entry);
  }
  mustache::data data;
  data.set("navItems", items);
  // The flag is needed beside the name, because nullopt and an empty name both give "" below.
  data.set("reloginFixedUser", fixedUser.has_value());
  data.set("reloginUser", fixedUser.value_or(std::string()));
  return data;
}

}  // namespace pages
