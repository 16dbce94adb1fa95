// The pieces the working pages share, as mustache partials of pages/templates: {{> navbar}} (the
// fixed navigation bar), {{> relogin}} (the hidden re-login box and its mask) and {{> footer}}
// (the system's name, the build year and the help link). Safe from any thread.
#pragma once

#include <initializer_list>
#include <kainjow/mustache.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pages/Guards.h"
#include "pages/Site.h"

namespace pages {

// Sets what every page shows of the system itself: "sitename" (HTML-escaped where shown) and
// "buildYear", the year this program was built.
void setSiteData(kainjow::mustache::data& data, const SiteSettings& settings);

// One entry of the navigation bar; "退出登录" always follows the entries.
struct NavItem {
  std::string_view label;
  std::string_view href;
  bool active;
};

// Page data for what the three partials show: the navigation entries, and the
// re-login box's user name, read-only with `fixedUser` (an operator re-signs as the same
// person), typed by the user when nullopt.
kainjow::mustache::data workingPageData(std::initializer_list<NavItem> navItems,
                                        std::optional<std::string> fixedUser);
kainjow::mustache::data workingPageData(const std::vector<NavItem>& navItems,
                                        std::optional<std::string> fixedUser);

// The administrator's menu: the editors and the read-only views, the entry that links to
// `activeHref` active.
std::vector<NavItem> adminNavItems(std::string_view activeHref);

// The menu of a user of `role`: the administrator's for those who may administer; else the
// desk and the list, each only where the role may use it.
std::vector<NavItem> navItemsFor(Role role, std::string_view activeHref);

}  // namespace pages
