/*
 * Wraps the C library's reentrant conversions, which write to the caller's tm instead of a shared
 * static one.
 */
#include "platform/Time.h"

namespace platform {

bool utcTime(std::time_t t, std::tm& out) { return gmtime_r(&t, &out) != nullptr; }

bool localTime(std::time_t t, std::tm& out) { return localtime_r(&t, &out) != nullptr; }

std::time_t fromUtc(std::tm tm) { return timegm(&tm); }

}  // namespace platform
