#include "pages/Templates.h"

#include <map>
#include <stdexcept>

#include "HttpServer/CarriedFiles.h"

namespace pages {

const std::string& templateText(std::string_view name) {
  static const std::map<std::string, std::string, std::less<>> texts = [] {
    std::map<std::string, std::string, std::less<>> all;
    for (const HttpServer::CarriedFile& file : HttpServer::builtInTemplates()) {
      all.emplace(file.path, file.content);
    }
    return all;
  }();
  auto found = texts.find(name);
  if (found == texts.end()) throw std::logic_error("template not built in: " + std::string(name));
  return found->second;
}

namespace {

constexpr int kMaxPartialDepth = 8;  // deeper nesting can only be a template that names itself

// `text` with every "{{> name}}" replaced by the text of "name.mustache". Partials are fixed
// text, so they are put in place once and the page is parsed once.
std::string expandPartials(std::string_view text, int depth = 0) {
  if (depth > kMaxPartialDepth) throw std::logic_error("partials nest too deeply");
  std::string out;
  for (;;) {
    std::size_t open = text.find("{{>");
    std::size_t close = open == std::string_view::npos ? open : text.find("}}", open);
    if (close == std::string_view::npos) break;
    out.append(text.substr(0, open));
    std::string_view partial = text.substr(open + 3, close - open - 3);
    partial.remove_prefix(std::min(partial.find_first_not_of(' '), partial.size()));
    partial = partial.substr(0, partial.find_last_not_of(' ') + 1);
    out += expandPartials(templateText(std::string(partial) + ".mustache"), depth + 1);
    text.remove_prefix(close + 2);
  }
  out.append(text);
  return out;
}

}  // namespace

Template::Template(std::string_view name) : parsed_(expandPartials(templateText(name))) {
  if (!parsed_.is_valid()) {
    throw std::logic_error("template " + std::string(name) + ": " + parsed_.error_message());
  }
}

std::string Template::render(const kainjow::mustache::data& data) const {
  return parsed_.render(data);
}

}  // namespace pages
