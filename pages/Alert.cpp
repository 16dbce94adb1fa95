/*
 * Builds the page that shows an alert and then moves the browser on. alertPage passes the text and
 * the target through jsStringEscape, because both land inside script strings, and hands them to
 * the template; the title is set as it is, being no part of the script.
 */
#include "pages/Alert.h"

#include "pages/Templates.h"

namespace pages {

std::string jsStringEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because where char is signed a byte such as 0xE2 would be negative, pass the `<
    // 0x20` test and index kHex out of range.
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      // "<" would let "</script" or "<!--" reach the HTML parser; "&" and ">" matter in XHTML.
      case '<':
      case '>':
      case '&':
        out += "\\x";
        // High half first: "<" is 0x3C and becomes \x3C.
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else if (byte == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
          // U+2028 and U+2029 end a line inside older JavaScript string literals.
          out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          // Skips the two other bytes of the sequence; the loop's own step passes the first.
          i += 2;
        } else {
          out += static_cast<char>(byte);
        }
    }
  }
  return out;
}

std::string alertPage(std::optional<std::string_view> title, std::string_view text,
                      std::string_view target) {
  static const Template page("alert.mustache");
  kainjow::mustache::data data;
  if (title) data.set("title", std::string(*title));
  data.set("alert", jsStringEscape(text));
  data.set("target", jsStringEscape(target));
  return page.render(data);
}

}  // namespace pages
