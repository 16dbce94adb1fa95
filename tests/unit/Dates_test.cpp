/*
 * Checks the conversions between "YYYY-MM-DD" text and a day number that counts 1970-01-01 as 0.
 * The first test feeds parseDate real and impossible dates; the second pins the day arithmetic,
 * the way back through formatDate and the whole days daysSince counts up to a given day.
 */
#include "pages/Dates.h"

#include <gtest/gtest.h>

namespace {

using pages::daysSince;
using pages::formatDate;
using pages::parseDate;

TEST(Dates, ReadsOnlyRealDaysInTheExactForm) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"2024-02-29", true},   {"2023-02-29", false},  {"2000-02-29", true},  {"1900-02-29", false},
      {"2024-04-31", false},  {"2024-12-31", true},   {"2024-13-01", false}, {"2024-00-10", false},
      {"2024-01-00", false},  {"2024-1-01", false},   {"2024/01/01", false}, {"20240101", false},
      {" 2024-01-01", false}, {"2024-01-01 ", false}, {"", false},           {"abcd-ef-gh", false},
      {"+024-01-01", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseDate(c.text).has_value(), c.valid);
  }
}

TEST(Dates, CountsDaysAcrossMonthsLeapDaysAndYears) {
  EXPECT_EQ(*parseDate("1970-01-01"), 0);
  // 2024 is a leap year, so the way from 28 February to 1 March passes the 29th and takes two
  // days.
  EXPECT_EQ(*parseDate("2024-03-01") - *parseDate("2024-02-28"), 2);
  EXPECT_EQ(*parseDate("2025-01-01") - *parseDate("2024-01-01"), 366);
  EXPECT_EQ(*parseDate("1969-12-31"), -1);
  for (const char* text : {"2024-02-29", "1999-12-31", "2000-01-01", "0001-01-01", "9999-12-31"}) {
    EXPECT_EQ(formatDate(*parseDate(text)), text);
  }
  // The time of day does not count: 23:59:59 on 1 March still lies 30 days before 31 March.
  const pages::DayNumber today = *parseDate("2024-03-31");
  EXPECT_EQ(daysSince("2024-03-01 23:59:59", today), 30);
  EXPECT_EQ(daysSince("2024-02-29 00:00:00", today), 31);
  EXPECT_EQ(daysSince("2024-03-31 08:00:00", today), 0);
  EXPECT_FALSE(daysSince("not a time", today).has_value());
}

}  // namespace
