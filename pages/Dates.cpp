/*
 * Converts between "YYYY-MM-DD" text and a day count in which 1970-01-01 is 0, using integer
 * arithmetic. Text is checked in full before dayFromCivil sees it, while localDay hands that
 * function the platform's local calendar fields. The functions share no mutable state.
 */
#include "pages/Dates.h"

#include <cstdio>

#include "platform/Time.h"

namespace pages {

namespace {

constexpr std::size_t kDateLength = 10;  // "YYYY-MM-DD"

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Expects digits only; parseDate has checked each position before calling.
int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

bool isLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Howard Hinnant's days_from_civil and civil_from_days: exact for every year of the form.
DayNumber dayFromCivil(std::int64_t year, int month, int day) {
  // Counts years from March, which puts the leap day last: January and February belong to the year
  // before. 1970-01-01 becomes year 1969, dayOfYear 306, and comes out as 4 * 146097 + 135080 -
  // 719468 = 0.
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

std::optional<DayNumber> parseDate(std::string_view text) {
  if (text.size() != kDateLength || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (const std::size_t at : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!isDigit(text[at])) return std::nullopt;
  }
  const int year = digitsAt(text, 0, 4);
  const int month = digitsAt(text, 5, 2);
  const int day = digitsAt(text, 8, 2);
  // The month is tested first because daysInMonth would read outside its table for month 00 or 13.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  return dayFromCivil(year, month, day);
}

std::string formatDate(DayNumber day) {
  day += 719468;
  // Division truncates toward zero, so a negative day is moved down first, which keeps dayOfEra
  // within 0 to 146096.
  const std::int64_t era = (day >= 0 ? day : day - 146096) / 146097;
  const std::int64_t dayOfEra = day - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const std::int64_t dayOfMonth = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2);
  char text[64];  // room for any three 64-bit numbers, so the format cannot truncate
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(dayOfMonth));
  return text;
}

DayNumber localDay(std::time_t now) {
  std::tm local{};
  platform::localTime(now, local);
  return dayFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::optional<std::int64_t> daysSince(std::string_view dateTime, DayNumber today) {
  // substr stops at the end of a shorter text, which then fails parseDate's length test. A date
  // after `today` gives a negative count.
  const std::optional<DayNumber> day = parseDate(dateTime.substr(0, kDateLength));
  if (!day) return std::nullopt;
  return today - *day;
}

}  // namespace pages
