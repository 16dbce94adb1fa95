/*
 * Wraps the Microsoft C runtime's conversions; its _s functions take the result first and return 0
 * on success.
 */
#include "platform/Time.h"

namespace platform {

bool utcTime(std::time_t t, std::tm& out) { return gmtime_s(&out, &t) == 0; }

bool localTime(std::time_t t, std::tm& out) { return localtime_s(&out, &t) == 0; }

std::time_t fromUtc(std::tm tm) { return _mkgmtime(&tm); }

}  // namespace platform
