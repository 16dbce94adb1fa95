/*
 * Turns escaped text into UTF-8 and back, and splits parameter texts into a table. Splitting cuts
 * the text into pieces, and each piece is divided at its "=" before its halves are decoded, so an
 * escaped separator or "=" stays part of the data. Decoding first undoes the escapes into raw
 * bytes and only then settles their character encoding.
 */
#include "HttpServer/UrlCodec.h"

#include <optional>

#include "HttpServer/Text.h"
#include "platform/CodePage.h"

namespace HttpServer {

namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string legacyToUtf8(std::string_view bytes) {
  std::optional<std::string> converted = platform::legacyCodePageToUtf8(bytes);
  if (!converted) {
    // Without the code page only the valid UTF-8 parts can be kept.
    std::string out;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
      const std::size_t start = pos;
      // On failure decodeUtf8 still advances one byte, so the loop moves on and each rejected byte
      // yields one replacement character.
      if (decodeUtf8(bytes, pos)) {
        out.append(bytes.substr(start, pos - start));
      } else {
        out += kReplacementUtf8;
      }
    }
    return out;
  }
  return std::move(*converted);
}

void storePiece(ParamTable& table, std::string_view piece) {
  // Cuts at the first "=", so "a=b=c" stores "b=c" under "a".
  const std::size_t eq = piece.find('=');
  if (eq == std::string_view::npos) return;
  const auto name = urlDecode(piece.substr(0, eq));
  if (!name) return;
  auto value = urlDecode(piece.substr(eq + 1));
  std::string key = toLowerAscii(*name);
  if (value) {
    table.insert_or_assign(std::move(key), std::move(*value));
  } else {
    // Also discards an earlier good value: "a=1&a=%zz" leaves no "a".
    table.erase(key);
  }
}

}  // namespace

std::optional<std::string> urlDecode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%') {
      // An escape needs three characters counting the "%", so this guards the two reads below.
      if (text.size() - i < 3) return std::nullopt;
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // "%41" gives 4 * 16 + 1 = 65, the letter "A".
      bytes += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      bytes += c;
    }
  }
  // Checked on the complete result, since one character may span several escapes. A single invalid
  // sequence sends all the bytes through the legacy conversion, not just the bad ones.
  if (isValidUtf8(bytes)) return bytes;
  return legacyToUtf8(bytes);
}

bool isValidUtf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!decodeUtf8(text, pos)) return false;
  }
  return true;
}

namespace {

// `text` with every byte for which `keep` is false written as "%XX".
template <class Keep>
std::string encodeBytes(std::string_view text, Keep keep) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (keep(c)) {
      out += c;
    } else {
      // Where char is signed, bytes from 0x80 up would be negative and index outside the digit
      // table. 0xE9 gives digits 14 and 9, written "%E9".
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 15];
    }
  }
  return out;
}

}  // namespace

std::string percentEncode(std::string_view text) {
  return encodeBytes(text, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
  });
}

// Leaves "%" alone, so escapes already in the text are not encoded twice.
std::string percentEncodeControls(std::string_view text) {
  return encodeBytes(text, [](char c) { return !isControlByte(c); });
}

ParamTable splitParameters(std::string_view text, Separator sep) {
  const char cut = sep == Separator::Cookie ? ';' : '&';
  const bool skipWhiteSpace = sep != Separator::Form;
  ParamTable table;
  std::size_t start = 0;
  // After a trailing separator `start` equals the size; that last piece is empty and skipped, and
  // `start` then passes the size, ending the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(cut, start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    if (!piece.empty()) storePiece(table, piece);
    start = end + 1;
    // Lets "a=1; b=2" yield the name "b" rather than " b". White space before the first piece is
    // kept.
    if (skipWhiteSpace) {
      while (start < text.size() && isWhiteSpace(text[start])) ++start;
    }
  }
  return table;
}

}  // namespace HttpServer
