// The pieces the working pages share, as mustache partials of pages/templates: {{> navbar}} (the
// fixed navigation bar), {{> relogin}} (the hidden re-login box and its mask) and {{> footer}}
// (the maker's line). Safe from any thread.
#pragma once

#include <initializer_list>
#include <kainjow/mustache.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pages {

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

}  // namespace pages
