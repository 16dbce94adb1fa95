/*
 * Maps a file name to a media type through its extension. The constructor parses registry text
 * into a hash map, and platform() does this once for the system's file. lookup() then asks the map
 * first, the built-in table second, and otherwise falls back to the default type.
 */
#include "HttpServer/MediaTypes.h"

#include <array>
#include <fstream>
#include <sstream>
#include <utility>

#include "HttpServer/Text.h"

namespace HttpServer {

namespace {

constexpr const char* kPlatformRegistry = "/etc/mime.types";
constexpr const char* kDefaultType = "application/octet-stream";

constexpr std::array<std::pair<std::string_view, std::string_view>, 36> kBuiltIn{{
    {"htm", "text/html"},
    {"html", "text/html"},
    {"css", "text/css"},
    {"xml", "text/xml"},
    {"xhtml", "application/xhtml+xml"},
    {"js", "application/x-javascript"},
    {"txt", "text/plain"},
    {"rtf", "application/rtf"},
    {"pdf", "application/pdf"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"doc", "application/msword"},
    {"bmp", "application/x-MS-bmp"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"jpe", "image/jpeg"},
    {"jpz", "image/jpeg"},
    {"mid", "audio/midi"},
    {"midi", "audio/x-midi"},
    {"mpg", "video/mpeg"},
    {"mpeg", "video/mpeg"},
    {"mp3", "audio/x-mpeg"},
    {"swf", "application/x-shockwave-flash"},
    {"mp4", "video/mp4"},
    {"wmv", "video/x-ms-wmv"},
    {"zip", "application/zip"},
    {"gz", "application/x-gzip"},
    {"7z", "application/x-7z-compressed"},
    {"lzma", "application/x-lzma"},
    {"tar", "application/x-tar"},
    {"taz", "application/x-tar"},
    {"rar", "application/x-rar-compressed"},
    {"dll", "application/octet-stream"},
    {"exe", "application/octet-stream"},
    {"avi", "video/x-msvideo"},
}};

}  // namespace

MediaTypes::MediaTypes(std::string_view registryText) {
  std::istringstream lines{std::string(registryText)};
  std::string line;
  while (std::getline(lines, line)) {
    // Without a "#", find gives npos and substr keeps the whole line. Blank and comment-only lines
    // then yield no type and are skipped.
    std::istringstream words(line.substr(0, line.find('#')));
    std::string type, extension;
    if (!(words >> type)) continue;
    // The first type named for an extension wins, as with the platform's own lookups.
    while (words >> extension) registry_.emplace(toLowerAscii(extension), type);
  }
}

const MediaTypes& MediaTypes::platform() {
  // A function-local static is initialised once even when threads race to the first call, so the
  // file is read a single time and later edits to it go unnoticed until a restart.
  static const MediaTypes instance([] {
    std::ifstream file(kPlatformRegistry);
    std::ostringstream text;
    // When the file can't be opened, nothing is inserted and the text stays empty, which makes an
    // empty registry.
    text << file.rdbuf();
    return text.str();
  }());
  return instance;
}

std::string MediaTypes::lookup(std::string_view fileName) const {
  // Folders are cut off first so that a dot in one is not mistaken for an extension: "a.b/readme"
  // gets the default type, while "a.b/x.tar.gz" is looked up as "gz".
  std::size_t slash = fileName.find_last_of('/');
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return kDefaultType;
  std::string_view extension = fileName.substr(dot + 1);
  if (auto it = registry_.find(toLowerAscii(extension)); it != registry_.end()) return it->second;
  for (const auto& [key, type] : kBuiltIn) {
    if (key == extension) return std::string(type);
  }
  return kDefaultType;
}

}  // namespace HttpServer
