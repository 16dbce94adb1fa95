// Fuzzes the HTTP-date reader. Input: five bytes for the reader's "now" (up to the year 9999),
// then the date text. A date that reads must name a real instant that the date writer writes
// back to the same instant, and a two-digit year must land within 50 years of now.
#include <string>

#include "FuzzSupport.h"
#include "HttpServer/HttpDate.h"

namespace {

using namespace HttpServer;

constexpr std::time_t kYear10000 = 253402300800;       // 10000-01-01 00:00:00 UTC
constexpr std::time_t kFiftyYears = 50 * 366 * 86400;  // a bound on 50 calendar years

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  std::time_t now = 0;
  for (int i = 0; i < 5; ++i) now = now << 8 | in.byte();
  now %= kYear10000;
  const std::string_view text = in.rest();

  const std::optional<std::time_t> t = parseHttpDate(text, now);
  if (!t) return 0;
  // A leap second on the last day of 9999 names an instant the four-digit form cannot hold.
  if (*t >= kYear10000) return 0;
  const std::string written = formatHttpDate(*t);
  fuzz::check(written.size() == 29, "the written form has 29 characters");
  fuzz::check(parseHttpDate(written, now) == t, "the written form reads back as the same instant");
  if (text.find('-') != std::string_view::npos && text.find(',') != std::string_view::npos) {
    // Only the RFC 850 form has both; its two-digit year is read near now.
    fuzz::check(*t > now - kFiftyYears - 86400 && *t < now + kFiftyYears + 86400,
                "a two-digit year lies within 50 years of now");
  }
  return 0;
}
