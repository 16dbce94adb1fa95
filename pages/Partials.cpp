#include "pages/Partials.h"

namespace pages {

namespace mustache = kainjow::mustache;

mustache::data workingPageData(std::initializer_list<NavItem> navItems,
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
  data.set("reloginFixedUser", fixedUser.has_value());
  data.set("reloginUser", fixedUser.value_or(std::string()));
  return data;
}

}  // namespace pages
