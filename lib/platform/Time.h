// Calendar time conversions that are thread-safe on both platforms (the C library's own are
// named differently on each). Thread-safe.
#pragma once

#include <ctime>

namespace platform {

// `t` as UTC and as local time; false when it cannot be represented.
bool utcTime(std::time_t t, std::tm& out);
bool localTime(std::time_t t, std::tm& out);

// The instant of `tm` read as UTC (the inverse of utcTime); -1 when out of range.
std::time_t fromUtc(std::tm tm);

}  // namespace platform
