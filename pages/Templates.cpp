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

Template::Template(std::string_view name) : parsed_(templateText(name)) {
  if (!parsed_.is_valid()) {
    throw std::logic_error("template " + std::string(name) + ": " + parsed_.error_message());
  }
}

std::string Template::render(const kainjow::mustache::data& data) const {
  return parsed_.render(data);
}

}  // namespace pages
