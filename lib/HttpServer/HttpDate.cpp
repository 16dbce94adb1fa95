#include "HttpServer/HttpDate.h"

#include <array>
#include <cstdio>
#include <tuple>

#include "HttpServer/Text.h"
#include "platform/Time.h"

namespace HttpServer {

namespace {

constexpr std::array<std::string_view, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr int kTwoDigitYearWindow = 50;  // RFC 7231: further ahead than this means the past
constexpr std::size_t kDateBufferBytes = 64;

// A cursor over the date text; every read either consumes exactly what it expects or fails.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool literal(std::string_view expected) {
    if (text_.substr(0, expected.size()) != expected) return false;
    text_.remove_prefix(expected.size());
    return true;
  }

  // Index of the name from `names` that comes next; names are case-sensitive in HTTP dates.
  template <std::size_t N>
  std::optional<int> name(const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
      if (literal(names[i])) return static_cast<int>(i);
    }
    return std::nullopt;
  }

  std::optional<int> digits(std::size_t count) {
    if (text_.size() < count) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    text_.remove_prefix(count);
    return value;
  }

  bool atEnd() const { return text_.empty(); }

 private:
  std::string_view text_;
};

struct Fields {
  int year = 0;
  int month = 0;  // 0-based
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 1 && isLeapYear(year) ? 29 : kDays[month];
}

// hh:mm:ss; the second may be 60 for a leap second.
bool readTime(Reader& r, Fields& f) {
  const auto h = r.digits(2);
  if (!h || !r.literal(":")) return false;
  const auto m = r.digits(2);
  if (!m || !r.literal(":")) return false;
  const auto s = r.digits(2);
  if (!s) return false;
  f.hour = *h, f.minute = *m, f.second = *s;
  return true;
}

std::optional<std::time_t> toTime(const Fields& f) {
  if (f.month < 0 || f.month > 11 || f.day < 1 || f.day > daysInMonth(f.year, f.month) ||
      f.hour > 23 || f.minute > 59 || f.second > 60) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = f.year - 1900;
  tm.tm_mon = f.month;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = f.second;
  return platform::fromUtc(tm);
}

// "06 Nov 1994 08:49:37 GMT" and "06-Nov-94 08:49:37 GMT": the part after the day name of the
// fixed and the RFC 850 form. `f.year` is the year as written.
bool readDateAndTime(Reader& r, std::string_view separator, std::size_t yearDigits, Fields& f) {
  const auto day = r.digits(2);
  if (!day || !r.literal(separator)) return false;
  const auto month = r.name(kMonthNames);
  if (!month || !r.literal(separator)) return false;
  const auto year = r.digits(yearDigits);
  if (!year || !r.literal(" ") || !readTime(r, f) || !r.literal(" GMT") || !r.atEnd()) {
    return false;
  }
  f.day = *day, f.month = *month, f.year = *year;
  return true;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<std::time_t> parseImfFixdate(std::string_view text) {
  Reader r(text);
  Fields f;
  if (!r.name(kDayNames) || !r.literal(", ") || !readDateAndTime(r, " ", 4, f)) {
    return std::nullopt;
  }
  return toTime(f);
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
std::optional<std::time_t> parseRfc850(std::string_view text, std::time_t now) {
  Reader r(text);
  Fields f;
  if (!r.name(kLongDayNames) || !r.literal(", ") || !readDateAndTime(r, "-", 2, f)) {
    return std::nullopt;
  }
  // The latest year ending in the two digits whose date is at most 50 years ahead of now,
  // compared field by field: the date may not exist in every candidate year (29 February).
  std::tm limit{};
  platform::utcTime(now, limit);
  limit.tm_year += kTwoDigitYearWindow;
  const std::time_t limitTime = platform::fromUtc(limit);
  platform::utcTime(limitTime, limit);
  const auto fields = [](const Fields& d) {
    return std::tie(d.year, d.month, d.day, d.hour, d.minute, d.second);
  };
  const Fields last{limit.tm_year + 1900, limit.tm_mon, limit.tm_mday,
                    limit.tm_hour,        limit.tm_min, limit.tm_sec};
  f.year += last.year - last.year % 100 + 100;
  while (fields(f) > fields(last)) f.year -= 100;
  return toTime(f);
}

// "Sun Nov  6 08:49:37 1994"; the day is two digits or a blank and one digit.
std::optional<std::time_t> parseAsctime(std::string_view text) {
  Reader r(text);
  Fields f;
  if (!r.name(kDayNames) || !r.literal(" ")) return std::nullopt;
  const auto month = r.name(kMonthNames);
  if (!month || !r.literal(" ")) return std::nullopt;
  auto day = r.literal(" ") ? r.digits(1) : r.digits(2);
  if (!day || !r.literal(" ") || !readTime(r, f) || !r.literal(" ")) return std::nullopt;
  const auto year = r.digits(4);
  if (!year || !r.atEnd()) return std::nullopt;
  f.day = *day, f.month = *month, f.year = *year;
  return toTime(f);
}

std::string formatHttpDateOnce(std::time_t t) {
  std::tm tm{};
  platform::utcTime(t, tm);
  char buffer[kDateBufferBytes];
  std::snprintf(buffer, sizeof buffer, "%.3s, %02d %.3s %04d %02d:%02d:%02d GMT",
                kDayNames[tm.tm_wday].data(), tm.tm_mday, kMonthNames[tm.tm_mon].data(),
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}

}  // namespace

std::string formatHttpDate(std::time_t t) {
  // Most answers of one second carry the same date: it is formatted once per second and thread.
  thread_local std::optional<std::time_t> lastTime;
  thread_local std::string lastText;
  if (t == lastTime) return lastText;
  lastText = formatHttpDateOnce(t);
  lastTime = t;
  return lastText;
}

std::optional<std::time_t> parseHttpDate(std::string_view text, std::time_t now) {
  text = trim(text);
  if (auto t = parseImfFixdate(text)) return t;
  if (auto t = parseRfc850(text, now)) return t;
  return parseAsctime(text);
}

std::string formatLocalDateTime(std::time_t t) {
  std::tm tm{};
  platform::localTime(t, tm);
  char buffer[kDateBufferBytes];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}

}  // namespace HttpServer
