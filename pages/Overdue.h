// The overdue rule of the lists and the workspace: a book is overdue once it has been out more
// calendar days than the `overduedays` setting (0: never). A value made per request; safe from
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pages/Dates.h"
#include "pages/Site.h"

namespace pages {

struct OverdueRule {
  // Today by the site's clock, and the site's limit.
  explicit OverdueRule(const Site& site);

  // Returns true iff a book lent out at `timeBorrow` (a date-time text; "" while on the shelf) is
  // overdue today.
  bool isOverdue(const std::string& timeBorrow) const;

  DayNumber today;
  std::int64_t limitDays;
  // A book lent out before this day ("YYYY-MM-DD") is overdue; nullopt while the marking is off.
  // The statements compare TimeBorrow with it as text, as isOverdue() does, so pages and SQL
  // agree.
  std::optional<std::string> cutoff;
};

}  // namespace pages
