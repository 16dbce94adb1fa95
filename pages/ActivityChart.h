// The picture of the lending activity at the top of the operation log report: lendings and
// returns per day, drawn on the server as an inline SVG bar chart (no script). Pure functions;
// safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "pages/Dates.h"

namespace pages {

struct DayCounts {
  std::int64_t lendings = 0;
  std::int64_t returns = 0;
};

// The most days one chart draws; a longer range shows its last days.
constexpr std::int64_t kMaxChartDays = 366;

// The SVG element of the days `first` to `last` (inclusive, at most kMaxChartDays of them): per
// day a lending bar (class "bar-lend") and a return bar (class "bar-return"), each with its day and
// count in data-day and data-count and a tooltip; bars scale to the busiest day. Days missing
// from `counts` have none.
std::string activitySvg(DayNumber first, DayNumber last,
                        const std::map<DayNumber, DayCounts>& counts);

}  // namespace pages
