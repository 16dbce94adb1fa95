// Small text helpers for protocol parsing: ASCII case folding, trimming and UTF-8 decoding.
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace HttpServer {

// `text` with A-Z turned into a-z; every other byte unchanged.
std::string toLowerAscii(std::string_view text);

// Returns true iff `a` and `b` are equal when ASCII letter case is ignored.
bool iequals(std::string_view a, std::string_view b);

// Returns true iff `text` begins with `prefix`, ASCII letter case ignored.
bool istartsWith(std::string_view text, std::string_view prefix);

// Returns true iff `c` is a control byte: below 0x20, or 0x7F.
constexpr bool isControlByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// `text` without blanks, tabs, CR and LF at both ends.
std::string_view trim(std::string_view text);

// Decodes the UTF-8 sequence that starts at `pos` and moves `pos` past it. On an invalid
// sequence (overlong, surrogate, above U+10FFFF, truncated) returns nullopt and moves `pos`
// past the first byte only, so a caller can resynchronise. `pos` must be below text.size().
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& pos);

}  // namespace HttpServer
