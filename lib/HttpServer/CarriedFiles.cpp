/*
 * Folds stored and requested paths with the same key(), so the index finds them by hash; it points
 * into the caller's array, which must outlive it.
 */
#include "HttpServer/CarriedFiles.h"

#include "HttpServer/Text.h"

namespace HttpServer {

CarriedFiles::CarriedFiles(std::span<const CarriedFile> files) : files_(files) {
  // Of paths with equal keys, the first one wins.
  for (const CarriedFile& file : files) index_.emplace(key(file.path), &file);
}

std::string CarriedFiles::key(std::string_view path) {
  std::string out = toLowerAscii(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

const CarriedFile* CarriedFiles::find(std::string_view path) const {
  auto it = index_.find(key(path));
  return it == index_.end() ? nullptr : it->second;
}

}  // namespace HttpServer
