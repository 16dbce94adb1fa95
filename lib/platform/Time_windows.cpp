#include "platform/Time.h"

#include <chrono>

namespace platform {

// Windows' gmtime_s and _mkgmtime stop at the year 3000; the calendar of <chrono> goes to 9999
// and beyond, as glibc's functions do.

bool utcTime(std::time_t t, std::tm& out) {
  using namespace std::chrono;
  const sys_seconds at{seconds{t}};
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss time{at - day};
  out = std::tm{};
  out.tm_year = static_cast<int>(date.year()) - 1900;
  out.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  out.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  out.tm_hour = static_cast<int>(time.hours().count());
  out.tm_min = static_cast<int>(time.minutes().count());
  out.tm_sec = static_cast<int>(time.seconds().count());
  out.tm_wday = static_cast<int>(weekday{day}.c_encoding());
  out.tm_yday = static_cast<int>((day - sys_days{date.year() / January / 1}).count());
  return date.ok();
}

bool localTime(std::time_t t, std::tm& out) { return localtime_s(&out, &t) == 0; }

std::time_t fromUtc(std::tm tm) {
  using namespace std::chrono;
  // Fields out of their range roll over, as timegm's do.
  long long year = 1900LL + tm.tm_year + tm.tm_mon / 12;
  int month = tm.tm_mon % 12;
  if (month < 0) {
    month += 12;
    --year;
  }
  const sys_days first{std::chrono::year{static_cast<int>(year)} /
                       std::chrono::month{static_cast<unsigned>(month + 1)} / 1};
  const sys_seconds at =
      first + days{tm.tm_mday - 1} + hours{tm.tm_hour} + minutes{tm.tm_min} + seconds{tm.tm_sec};
  return static_cast<std::time_t>(at.time_since_epoch().count());
}

}  // namespace platform
