#include "pages/Templates.h"

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

#ifdef RB_EMBEDDED_TEMPLATES
#include "HttpServer/CarriedFiles.h"
#endif

namespace pages {

namespace {

#ifndef RB_EMBEDDED_TEMPLATES
std::string readSourceTemplate(std::string_view name) {
  const std::string file = std::string(RB_SOURCE_DIR) + "/pages/templates/" + std::string(name);
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::logic_error("template not found: " + file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
#endif

}  // namespace

const std::string& templateText(std::string_view name) {
  // Node-based, so references handed out stay valid while later templates are added.
  static std::mutex mutex;
  static std::map<std::string, std::string, std::less<>> loaded;
  std::lock_guard lock(mutex);
  if (auto found = loaded.find(name); found != loaded.end()) return found->second;
#ifdef RB_EMBEDDED_TEMPLATES
  for (const HttpServer::CarriedFile& file : HttpServer::builtInTemplates()) {
    if (file.path == name) return loaded.emplace(name, file.content).first->second;
  }
  throw std::logic_error("template not built in: " + std::string(name));
#else
  return loaded.emplace(name, readSourceTemplate(name)).first->second;
#endif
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
