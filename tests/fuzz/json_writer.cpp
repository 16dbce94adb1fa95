// Fuzzes the JSON writer with arbitrary bytes. Input: one byte of flags, then the bytes, which
// are written as a member name and a string value, and read as a MessagePack document (strings
// and binary of any bytes, any nesting) and as JSON text whose values are written back.
// Compact output must be ASCII and read back as JSON; text that was UTF-8 must read back as
// itself in both forms.
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "FuzzSupport.h"
#include "HttpServer/JsonWriter.h"
#include "HttpServer/UrlCodec.h"

namespace {

using namespace HttpServer;
using nlohmann::json;

bool isAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Whether `value` holds a number that "%.14g" writes as no JSON number (inf, nan).
bool hasNonFinite(const json& value) {
  if (value.is_number_float()) return !std::isfinite(value.get<double>());
  if (value.is_structured()) {
    for (const auto& element : value) {
      if (hasNonFinite(element)) return true;
    }
  }
  return false;
}

// Writes `value` in both forms and checks what every value must give.
void write(const json& value) {
  const std::string compact = toJson(value, false);
  const std::string pretty = toJson(value, true);
  fuzz::check(isAscii(compact), "compact output is ASCII");
  if (hasNonFinite(value)) return;
  fuzz::check(!json::parse(compact, nullptr, false).is_discarded(), "compact output is JSON");
  fuzz::check(!json::parse(pretty, nullptr, false).is_discarded() || !isValidUtf8(pretty),
              "pretty output of UTF-8 text is JSON");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const unsigned flags = in.byte();
  const std::string bytes(in.rest());

  json member = json::object();
  member[bytes] = bytes;
  write(member);
  if (isValidUtf8(bytes)) {
    fuzz::check(json::parse(toJson(member, false)) == member, "compact text reads as itself");
    fuzz::check(json::parse(toJson(member, true)) == member, "pretty text reads as itself");
  }

  if (flags & 1) {
    const json document = json::from_msgpack(bytes, true, false);
    if (!document.is_discarded()) write(document);
  } else {
    const json document = json::parse(bytes, nullptr, false);
    if (!document.is_discarded()) write(document);
  }
  return 0;
}
