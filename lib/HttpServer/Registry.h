// The server pages by path below the document root ("/index.vexa"), matched without letter
// case. Filled once before the server starts; read-only afterwards, so threads share it freely.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace HttpServer {

struct PageEnv;

class Registry {
 public:
  using Page = std::function<void(PageEnv&)>;

  // Registers `page` under `path` ("/name.vexa").
  void add(std::string_view path, Page page);
  // The page registered under `path`, or nullptr.
  const Page* find(std::string_view path) const;

 private:
  std::unordered_map<std::string, Page> pages_;
};

}  // namespace HttpServer
