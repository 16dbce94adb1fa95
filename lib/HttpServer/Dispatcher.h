// Page dispatch: maps a path below the program directory to a file on disk, a carried file or a
// registered server page, confined to the document root "/wwwroot". Built once; shared by all
// connection threads (it holds no per-request state).
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "HttpServer/StaticFiles.h"

namespace HttpServer {

class CarriedFiles;
class MediaTypes;
class Registry;
struct PageEnv;

// "." and ".." segments of `path` resolved; nullopt when ".." climbs above "/".
std::optional<std::string> resolveDotSegments(std::string_view path);

class Dispatcher {
 public:
  // `home` is the program directory; `carriedTime` the last-modified time of the carried files.
  Dispatcher(std::filesystem::path home, const Registry& registry, const CarriedFiles& carried,
             const MediaTypes& types, std::time_t carriedTime);

  // Answers `path` ("/wwwroot" + request path): static file or page. A page that returns
  // normally is followed by the session sweep.
  void loadcode(PageEnv& env, std::string_view path) const;

  // Whether `path` ("/wwwroot" + request path) names a server page, the only kind that takes a
  // request body: a file, a folder without one, or nothing, takes none.
  bool takesBody(std::string_view path) const;

 private:
  void runPage(PageEnv& env, std::string_view resolved) const;
  // The file below the home at the root-relative path `resolved`, as home_ / resolved would
  // name it.
  std::string onDiskPath(std::string_view resolved) const;

  std::filesystem::path home_;
  std::string homePrefix_;  // home_ with a separator at its end, or "" for an empty home
  std::string diskRoot_;    // the on-disk document root, UTF-8
  const Registry& registry_;
  const CarriedFiles& carried_;
  const MediaTypes& types_;
  CarriedValidators validators_;
};

}  // namespace HttpServer
