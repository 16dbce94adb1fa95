/*
 * Sets the administrator's password from the raw bytes of a file or of standard input.
 * takePasswordFile reads the bytes and removes the file; setAdminPassword decodes them through
 * passwordFromBytes, prepares the home and passes the password on. Bytes that do not decode are
 * refused before the home is touched.
 */
#include "AdminPasswordFile.h"

#include <fstream>
#include <iostream>
#include <iterator>

#include "Application.h"
#include "Config.h"
#include "HomeSetup.h"
#include "HttpServer/UrlCodec.h"
#include "pages/AdminPassword.h"

namespace host {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";

// Splits the code into six-bit groups behind a lead byte that shows the length: U+20AC takes the
// third branch and becomes E2 82 AC.
void appendUtf8(std::string& text, char32_t code) {
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | (code >> 6));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    text += static_cast<char>(0xE0 | (code >> 12));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (code >> 18));
    text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// UTF-16LE `bytes` in UTF-8; nullopt on an odd length or a lone surrogate.
std::optional<std::string> utf16LeToUtf8(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  // Reads unit i low byte first; the casts to unsigned char keep bytes from 0x80 up from being
  // sign-extended into the code.
  const auto unit = [&bytes](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  };
  std::string text;
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    char32_t code = unit(i);
    if (code >= 0xDC00 && code <= 0xDFFF) return std::nullopt;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (i + 1 == units || unit(i + 1) < 0xDC00 || unit(i + 1) > 0xDFFF) return std::nullopt;
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The
      // ++i steps over the low half.
      code = 0x10000 + ((code - 0xD800) << 10) + (unit(++i) - 0xDC00);
    }
    appendUtf8(text, code);
  }
  return text;
}

}  // namespace

std::optional<std::string> passwordFromBytes(std::string_view bytes) {
  std::optional<std::string> text;
  if (bytes.starts_with(kUtf16LeMark)) {
    text = utf16LeToUtf8(bytes.substr(kUtf16LeMark.size()));
  } else {
    if (bytes.starts_with(kUtf8Mark)) bytes.remove_prefix(kUtf8Mark.size());
    if (HttpServer::isValidUtf8(bytes)) text = std::string(bytes);
  }
  if (!text) return std::nullopt;
  // One line: an editor's or echo's line end is no part of the password.
  text->erase(std::min(text->find_first_of("\r\n"), text->size()));
  return text;
}

std::optional<std::string> takePasswordFile(const std::filesystem::path& file) {
  if (file == "-") {
    return std::string(std::istreambuf_iterator<char>(std::cin), {});
  }
  std::string bytes;
  {
    // The stream closes at the end of this block, since Windows will not remove a file it still
    // holds open.
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::error_code ec;
  std::filesystem::remove(file, ec);
  return bytes;
}

std::optional<std::string> setAdminPassword(const std::filesystem::path& home,
                                            std::string_view bytes) {
  const std::optional<std::string> password = passwordFromBytes(bytes);
  if (!password) return "密码不是有效的文本（UTF-8 或 UTF-16LE）";
  if (std::optional<std::string> refusal = prepareHome(home, [](const std::string&) {})) {
    return refusal;
  }
  // The capture reads webserver.ini once, here, after prepareHome has succeeded; calls to settings
  // work from that copy.
  const pages::Site site{.home = home, .settings = [config = readConfig(home / "webserver.ini")] {
                           return siteSettings(config);
                         }};
  return pages::changeAdminPassword(site, *password, *password);
}

}  // namespace host
