// Calendar days for the report filters and the overdue rule: "YYYY-MM-DD" dates, counted as days
// since 1970-01-01 so that ranges and ages are plain subtraction. Pure functions; safe from any
// thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace pages {

// Days since 1970-01-01 of the proleptic Gregorian calendar.
using DayNumber = std::int64_t;

// The day that `text` names in the form "YYYY-MM-DD" exactly (four, two and two digits, a real
// day of that month); nullopt for anything else.
std::optional<DayNumber> parseDate(std::string_view text);

// `day` as "YYYY-MM-DD".
std::string formatDate(DayNumber day);

// The local calendar day at the instant `now`.
DayNumber localDay(std::time_t now);

// Whole calendar days from the date part of a date-time text ("YYYY-MM-DD hh:mm:ss") to `today`;
// nullopt when the text does not begin with a date.
std::optional<std::int64_t> daysSince(std::string_view dateTime, DayNumber today);

}  // namespace pages
