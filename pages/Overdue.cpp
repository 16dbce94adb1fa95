#include "pages/Overdue.h"

namespace pages {

OverdueRule::OverdueRule(const Site& site)
    : today(localDay(siteNow(site))), limitDays(overdueDays(site)) {
  if (limitDays > 0) cutoff = formatDate(today - limitDays);
}

bool OverdueRule::isOverdue(const std::string& timeBorrow) const {
  // As the statements compare: a date-time text before the cutoff day's midnight.
  return cutoff && !timeBorrow.empty() && timeBorrow < *cutoff;
}

}  // namespace pages
