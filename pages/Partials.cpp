#include "pages/Partials.h"

#include "pages/Templates.h"

namespace pages {

namespace mustache = kainjow::mustache;

namespace {

// Each render parses the partial's text into a template of its own, so a partial holds no
// state that threads could share.
mustache::partial partialFile(std::string_view name) {
  const std::string& text = templateText(name);
  return [&text] { return text; };
}

}  // namespace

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
  data.set("navbar", partialFile("navbar.mustache"));
  data.set("relogin", partialFile("relogin.mustache"));
  data.set("footer", partialFile("footer.mustache"));
  data.set("navItems", items);
  data.set("reloginFixedUser", fixedUser.has_value());
  data.set("reloginUser", fixedUser.value_or(std::string()));
  return data;
}

}  // namespace pages
