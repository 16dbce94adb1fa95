// The HTML templates of the server pages (pages/templates/*.mustache), loaded and parsed once per
// process. Every function here is safe from any thread.
#pragma once

#include <kainjow/mustache.hpp>
#include <string>
#include <string_view>

namespace pages {

// The text of the template file `name` ("login.mustache"), carried in the program.
// Throws std::logic_error for an unknown name: only a bug asks for one.
const std::string& templateText(std::string_view name);

// A template parsed once, with its partials ("{{> name}}", the file name.mustache) put in place
// first, and rendered by many threads at once: a render writes only to its own context.
class Template {
 public:
  // Parses templateText(`name`) with its partials; throws std::logic_error when it does not parse.
  explicit Template(std::string_view name);
  Template(const Template&) = delete;
  Template& operator=(const Template&) = delete;

  // The template filled from `data`; {{name}} is HTML-escaped, {{{name}}} is not.
  std::string render(const kainjow::mustache::data& data) const;

 private:
  // kainjow's render() is not const although it leaves the parsed template unchanged.
  mutable kainjow::mustache::mustache parsed_;
};

}  // namespace pages
