/*
 * Maps lower-cased paths to page functions; adding and finding fold case alike, so "/A.vexa" finds
 * "/a.vexa".
 */
#include "HttpServer/Registry.h"

#include "HttpServer/Text.h"

namespace HttpServer {

// A later page under the same path replaces the earlier one.
void Registry::add(std::string_view path, Page page) {
  pages_[toLowerAscii(path)] = std::move(page);
}

const Registry::Page* Registry::find(std::string_view path) const {
  auto it = pages_.find(toLowerAscii(path));
  return it == pages_.end() ? nullptr : &it->second;
}

}  // namespace HttpServer
