// Media types by file name: the platform's registry (/etc/mime.types), then a built-in table,
// then "application/octet-stream". Loaded once; read-only afterwards, so threads share it.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace HttpServer {

class MediaTypes {
 public:
  // Uses `registryText` in the mime.types form ("type ext ext ..." lines, "#" comments).
  explicit MediaTypes(std::string_view registryText);

  // The instance over /etc/mime.types (empty registry when the file is missing).
  static const MediaTypes& platform();

  // The media type of `fileName` by the text after its last ".".
  std::string lookup(std::string_view fileName) const;

 private:
  std::unordered_map<std::string, std::string> registry_;  // lower-case extension -> type
};

}  // namespace HttpServer
