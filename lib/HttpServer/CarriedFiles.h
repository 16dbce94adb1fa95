// Files carried inside the program (the document root's static files, the page templates), found
// by path without regard to letter case, a backslash counting as "/". Read-only; shared freely.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace HttpServer {

struct CarriedFile {
  std::string_view path;       // "/wwwroot/css/login.css"
  std::string_view content;    // the bytes, in the program's read-only data
  std::string_view gzip = {};  // the same compressed by the build, or empty
};

class CarriedFiles {
 public:
  explicit CarriedFiles(std::span<const CarriedFile> files);

  // The file at `path`, or nullptr.
  const CarriedFile* find(std::string_view path) const;

  // Every file, in the order given.
  std::span<const CarriedFile> files() const { return files_; }

 private:
  static std::string key(std::string_view path);

  std::span<const CarriedFile> files_;
  std::unordered_map<std::string, const CarriedFile*> index_;
};

// The document root carried by this program (generated at build time).
std::span<const CarriedFile> builtInFiles();
// When the carried files were built (seconds since 1970, UTC): their last-modified time.
std::int64_t builtInFilesTime();
// The page templates carried by this program (generated at build time).
std::span<const CarriedFile> builtInTemplates();

}  // namespace HttpServer
