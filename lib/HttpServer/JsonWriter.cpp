/*
 * Turns a nlohmann::json tree into text by recursive descent. toJson sets up a Writer over an
 * empty string, and value() picks the form by type; object() and array() call value() again one
 * level deeper, so nesting in the data becomes depth on the call stack. Everything is appended to
 * the one shared string in output order. The pretty flag decides on line breaks, indentation and
 * how bytes outside ASCII are written.
 */
#include "HttpServer/JsonWriter.h"

#include <cstdio>

#include "HttpServer/Text.h"

namespace HttpServer {

namespace {

constexpr std::size_t kIndentBlanks = 4;
// Large enough for the longest "%.14g" text: sign, 14 digits, point and a three-digit exponent, as
// in "-1.2345678901234e-308", take 21 characters plus the terminating zero.
constexpr std::size_t kNumberBufferBytes = 32;
constexpr char32_t kReplacementChar = 0xFFFD;
constexpr const char* kLineBreak = "\r\n";

class Writer {
 public:
  Writer(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

  void value(const nlohmann::json& v, std::size_t level) {
    switch (v.type()) {
      case nlohmann::json::value_t::object:
        object(v, level);
        break;
      case nlohmann::json::value_t::array:
        // An empty list is an empty table, and empty tables are written as objects.
        if (v.empty()) {
          object(v, level);
        } else {
          array(v, level);
        }
        break;
      case nlohmann::json::value_t::string:
        string(v.get_ref<const std::string&>());
        break;
      case nlohmann::json::value_t::boolean:
        out_ += v.get<bool>() ? "true" : "false";
        break;
      case nlohmann::json::value_t::number_integer:
        // Integers take the same path as floating values, so they keep 14 significant digits:
        // 123456789012345678 comes out as 1.2345678901235e+17.
        number(static_cast<double>(v.get<std::int64_t>()));
        break;
      case nlohmann::json::value_t::number_unsigned:
        number(static_cast<double>(v.get<std::uint64_t>()));
        break;
      case nlohmann::json::value_t::number_float:
        number(v.get<double>());
        break;
      case nlohmann::json::value_t::binary: {
        // Any other value is written as the string of its text form: here its bytes.
        const auto& bytes = v.get_binary();
        string(std::string(bytes.begin(), bytes.end()));
        break;
      }
      case nlohmann::json::value_t::null:
      case nlohmann::json::value_t::discarded:
        out_ += "null";
        break;
    }
  }

 private:
  // Also receives empty arrays, for which the is_object() test skips the members. An empty table
  // is "{}" in compact form; in pretty form the opening and the closing bracket each bring a line
  // break, so a blank line stands between them.
  void object(const nlohmann::json& v, std::size_t level) {
    out_ += '{';
    if (pretty_) out_ += kLineBreak;
    bool first = true;
    if (v.is_object()) {
      for (const auto& [name, member] : v.items()) {
        separator(first, level + 1);
        string(name);
        out_ += ':';
        value(member, level + 1);
      }
    }
    close('}', level);
  }

  void array(const nlohmann::json& v, std::size_t level) {
    out_ += '[';
    if (pretty_) out_ += kLineBreak;
    bool first = true;
    for (const auto& element : v) {
      separator(first, level + 1);
      value(element, level + 1);
    }
    close(']', level);
  }

  // Called before each member or element. The first one gets no comma and no line break, because
  // the opening bracket has already written its own.
  void separator(bool& first, std::size_t level) {
    if (!first) {
      out_ += ',';
      if (pretty_) out_ += kLineBreak;
    }
    first = false;
    indent(level);
  }

  void close(char bracket, std::size_t level) {
    if (pretty_) {
      out_ += kLineBreak;
      indent(level);
    }
    out_ += bracket;
  }

  void indent(std::size_t level) {
    if (pretty_) out_.append(level * kIndentBlanks, ' ');
  }

  void number(double d) {
    char buffer[kNumberBufferBytes];
    const int n = std::snprintf(buffer, sizeof buffer, "%.14g", d);
    out_.append(buffer, static_cast<std::size_t>(n));
  }

  // The escape takes six characters plus the terminating zero, which fits the eight bytes.
  void hexUnit(char32_t unit) {
    char buffer[8];
    // A UTF-16 unit; the mask lets the compiler see that four digits fit.
    std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(unit & 0xFFFF));
    out_ += buffer;
  }

  void string(const std::string& s) {
    out_ += '"';
    std::size_t pos = 0;
    while (pos < s.size()) {
      const auto c = static_cast<unsigned char>(s[pos]);
      if (c >= 0x80) {
        if (pretty_) {
          out_ += s[pos++];
        } else {
          // decodeUtf8 has to move pos past what it read, even when it yields no code point,
          // because nothing else advances the loop on this branch.
          codePoint(decodeUtf8(s, pos).value_or(kReplacementChar));
        }
        continue;
      }
      ++pos;
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\'':
          // Keeps the text safe inside single-quoted HTML attributes and script strings.
          out_ += "\\u0027";
          break;
        case '\b':
          out_ += "\\b";
          break;
        case '\t':
          out_ += "\\t";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '\r':
          out_ += "\\r";
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            hexUnit(c);
          } else {
            out_ += static_cast<char>(c);
          }
      }
    }
    out_ += '"';
  }

  // Writes a code point above ASCII as UTF-16 units.
  void codePoint(char32_t cp) {
    if (cp >= 0x10000) {
      // Splits the value into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper bits
      // 0x3D give D83D and whose lower ten bits 0x200 give DE00.
      cp -= 0x10000;
      hexUnit(0xD800 + (cp >> 10));
      hexUnit(0xDC00 + (cp & 0x3FF));
    } else {
      hexUnit(cp);
    }
  }

  // Not owned: the string must outlive the Writer.
  std::string& out_;
  bool pretty_;
};

}  // namespace

std::string toJson(const nlohmann::json& value, bool pretty) {
  std::string out;
  Writer(out, pretty).value(value, 0);
  return out;
}

}  // namespace HttpServer
