// The alert page: a small HTML document whose script shows a browser alert and then moves the
// browser on. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pages {

// `text` as the inside of a double-quoted JavaScript string literal that sits in an HTML script
// element: it can end neither the string nor the element, whatever it holds.
std::string jsStringEscape(std::string_view text);

// The alert page (language zh-cn, UTF-8, a head and no body) that shows `text` in an alert and
// then sets window.location.href to `target`; with a <title> when `title` is given.
std::string alertPage(std::optional<std::string_view> title, std::string_view text,
                      std::string_view target);

}  // namespace pages
