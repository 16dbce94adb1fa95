#include "platform/CodePage.h"

#include <windows.h>

namespace platform {

namespace {

constexpr UINT kLegacyCodePage = 936;
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD

// Appends the UTF-8 of `bytes` read as CP936; false when Windows cannot map them all.
bool appendMapped(std::string_view bytes, std::string& out) {
  wchar_t wide[2];
  const int units = MultiByteToWideChar(kLegacyCodePage, MB_ERR_INVALID_CHARS, bytes.data(),
                                        static_cast<int>(bytes.size()), wide, 2);
  if (units <= 0) return false;
  char utf8[8];
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8, sizeof utf8, nullptr, nullptr);
  if (length <= 0) return false;
  out.append(utf8, static_cast<std::size_t>(length));
  return true;
}

}  // namespace

std::optional<std::string> legacyCodePageToUtf8(std::string_view bytes) {
  CPINFO info;
  if (!GetCPInfo(kLegacyCodePage, &info)) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  // One character at a time, so that one byte Windows cannot map costs one character: a lead
  // byte takes its trail byte along when the pair maps, else it stands alone.
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[pos]);
    if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++pos;
      continue;
    }
    if (IsDBCSLeadByteEx(kLegacyCodePage, byte) && pos + 1 < bytes.size() &&
        appendMapped(bytes.substr(pos, 2), out)) {
      pos += 2;
      continue;
    }
    if (!appendMapped(bytes.substr(pos, 1), out)) out += kReplacementUtf8;
    ++pos;
  }
  return out;
}

}  // namespace platform
