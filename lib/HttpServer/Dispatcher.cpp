#include "HttpServer/Dispatcher.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "HttpServer/CarriedFiles.h"
#include "HttpServer/PageEnv.h"
#include "HttpServer/Registry.h"
#include "HttpServer/StaticFiles.h"
#include "HttpServer/Text.h"
#include "platform/Files.h"

namespace HttpServer {

namespace {

constexpr std::string_view kDocumentRoot = "/wwwroot";
constexpr std::string_view kPageSuffix = ".vexa";
constexpr std::string_view kDefaultDocument = "index.vexa";  // as Response::defalutDocument

bool isPage(std::string_view path) {
  return path.size() >= kPageSuffix.size() &&
         iequals(path.substr(path.size() - kPageSuffix.size()), kPageSuffix);
}

bool insideDocumentRoot(std::string_view path) {
  return path.starts_with(kDocumentRoot) &&
         (path.size() == kDocumentRoot.size() || path[kDocumentRoot.size()] == '/');
}

std::string joinDefault(std::string_view path, std::string_view document) {
  std::string joined(path);
  if (!joined.ends_with('/')) joined += '/';
  return joined + std::string(document);
}

// An open descriptor that closes itself.
struct File {
  int fd = -1;
  explicit File(int descriptor) : fd(descriptor) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    if (fd >= 0) platform::closeFile(fd);
  }
};

// A regular file at `file` that lies inside `root` with its links resolved, opened for reading,
// or an invalid descriptor; `missing` tells when nothing at all is there (so no directory either).
// A link that leads out of the root is served as nothing, as if it were not there.
int openRegularFile(const std::string& file, const std::string& root, bool* missing = nullptr) {
  int fd = platform::openForReading(file);
  if (missing) *missing = fd < 0 && (errno == ENOENT || errno == ENOTDIR);
  if (fd < 0) return -1;
  if (!platform::isRegularFile(fd) || !platform::liesInside(fd, root)) {
    platform::closeFile(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::optional<std::string> resolveDotSegments(std::string_view path) {
  std::vector<std::string_view> segments;
  bool directory = true;  // whether the result names a directory (keeps its trailing "/")
  for (std::size_t pos = 0; pos <= path.size();) {
    std::size_t slash = std::min(path.find('/', pos), path.size());
    std::string_view segment = path.substr(pos, slash - pos);
    directory = segment.empty() || segment == "." || segment == "..";
    if (segment == "..") {
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
    } else if (!directory) {
      segments.push_back(segment);
    }
    pos = slash + 1;
  }
  std::string out;
  for (std::string_view segment : segments) out.append("/").append(segment);
  if (out.empty() || directory) out += '/';
  return out;
}

Dispatcher::Dispatcher(std::filesystem::path home, const Registry& registry,
                       const CarriedFiles& carried, const MediaTypes& types,
                       std::time_t carriedTime)
    : home_(std::move(home)),
      registry_(registry),
      carried_(carried),
      types_(types),
      validators_(carried.files(), types, carriedTime) {
  homePrefix_ = home_.string();
  if (!homePrefix_.empty() && !homePrefix_.ends_with('/')) homePrefix_ += '/';
  diskRoot_ = onDiskPath(kDocumentRoot);
}

std::string Dispatcher::onDiskPath(std::string_view resolved) const {
  // `resolved` starts with "/"; the prefix is built once, with no path object per request.
  std::string file = homePrefix_;
  file.append(resolved.substr(1));
  return file;
}

void Dispatcher::loadcode(PageEnv& env, std::string_view path) const {
  Request& request = env.request;
  Response& response = env.response;
  // A backslash is a separator here too, also one that arrived percent-encoded.
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::optional<std::string> resolved = resolveDotSegments(slashed);
  if (!resolved || !insideDocumentRoot(*resolved)) response.errorStatus(403);
  // A NUL would cut the file name short; no file of the root has one.
  if (resolved->find('\0') != std::string::npos) response.errorStatus(404);

  const std::string onDisk = onDiskPath(*resolved);
  std::string target = *resolved;
  bool missing = false;
  File file(openRegularFile(onDisk, diskRoot_, &missing));
  if (file.fd < 0 && !missing && platform::isFolder(onDisk)) {
    std::string document = joinDefault(*resolved, response.defalutDocument);
    File index(openRegularFile(onDiskPath(document), diskRoot_));
    if (index.fd >= 0) {
      std::swap(file.fd, index.fd);
      target = document;
      if (!request.path.ends_with('/')) request.path += '/';
    }
  }
  if (file.fd >= 0) {
    if (!isPage(target)) {
      sendDiskFile(request, response, file.fd, target, target, types_);
      return;
    }
    // A page file on disk runs the built-in page of that name; pages are not loaded from disk.
    runPage(env, target);
    return;
  }

  auto exists = [this](std::string_view candidate) {
    return isPage(candidate) ? registry_.find(candidate.substr(kDocumentRoot.size())) != nullptr
                             : carried_.find(candidate) != nullptr;
  };
  if (!exists(target)) {
    std::string document = joinDefault(target, response.defalutDocument);
    if (!exists(document)) response.errorStatus(404);
    target = document;
    if (!request.path.ends_with('/')) request.path += '/';
  }
  if (!isPage(target)) {
    sendCarriedFile(request, response, *carried_.find(target), validators_);
    return;
  }
  runPage(env, target);
}

bool Dispatcher::takesBody(std::string_view path) const {
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const std::optional<std::string> resolved = resolveDotSegments(slashed);
  if (!resolved || !insideDocumentRoot(*resolved)) return false;
  auto page = [this](std::string_view candidate) {
    return isPage(candidate) && registry_.find(candidate.substr(kDocumentRoot.size())) != nullptr;
  };
  // A folder's default document may be a page; so may a folder on disk named without its "/".
  return page(*resolved) || page(joinDefault(*resolved, kDefaultDocument));
}

void Dispatcher::runPage(PageEnv& env, std::string_view resolved) const {
  const Registry::Page* page = registry_.find(resolved.substr(kDocumentRoot.size()));
  if (!page) env.response.errorStatus(404);
  // A page is never shown inside another site's frame, and its address never leaves the site.
  env.response.headers["X-Frame-Options"] = "SAMEORIGIN";
  env.response.headers["Referrer-Policy"] = "same-origin";
  (*page)(env);
  env.expSession();
}

}  // namespace HttpServer
