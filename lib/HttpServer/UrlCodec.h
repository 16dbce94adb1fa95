// URL decoding and encoding and the splitting of cookie, query and form texts into parameters.
// Pure functions; safe from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace HttpServer {

using ParamTable = std::map<std::string, std::string>;

// Where a parameter text comes from; each cuts its pieces differently.
enum class Separator {
  Cookie,  // ";" and any white space after it
  Query,   // "&" and any white space after it
  Form,    // "&" alone
};

// Decodes "+" and "%XX" escapes. Bytes that are not valid UTF-8 are read as CP936 (GBK) and
// converted to UTF-8. nullopt when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> urlDecode(std::string_view text);

// Returns true iff `text` is well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF).
bool isValidUtf8(std::string_view text);

// `text` with every byte except A-Z, a-z, 0-9, "-", ".", "_" and "~" written as "%XX".
std::string percentEncode(std::string_view text);

// `text` with every control byte (below 0x20, and 0x7F) written as "%XX"; other bytes unchanged.
std::string percentEncodeControls(std::string_view text);

// The name=value pieces of `text`, names decoded and lower-cased. Pieces without "=" or with an
// undecodable name are skipped; a later piece replaces an earlier one of the same name, and a
// value that cannot be decoded removes the name.
ParamTable splitParameters(std::string_view text, Separator sep);

}  // namespace HttpServer
