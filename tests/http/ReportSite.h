// What the tests of the report and of the list downloads share: a site with the report settings
// and the pages' clock fixed at 2024-03-31 12:00 local time, and the events and books they add.
// For tests only.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "ListCells.h"
#include "PageSite.h"
#include "store/Statements.h"

namespace testing_support::reports {

inline std::time_t fixedNow() { return testing_support::lateMarch(); }

struct Event {
  std::string cidBook, nameBook, cidOperator, nameOperator, cidBorrow, nameBorrow;
  std::string_view operation;
  std::string time;
  std::optional<std::string> reason;  // lendings only
};

inline void addEvent(testing_support::PageSite& site, const Event& e) {
  auto db = site.db();
  if (e.operation == store::sql::kOperationLend) {
    db->exec(store::sql::kLogLending,
             {e.cidBook, e.nameBook, e.cidOperator, e.nameOperator, e.cidBorrow, e.nameBorrow,
              std::string(e.operation), e.time, e.reason.value_or(""), std::string("SIG")});
  } else {
    db->exec(store::sql::kLogReturn,
             {e.cidBook, e.nameBook, e.cidOperator, e.nameOperator, e.cidBorrow, e.nameBorrow,
              std::string(e.operation), e.time, std::string("SIG")});
  }
}

inline void addBook(testing_support::PageSite& site, const std::string& cid,
                    const std::string& name, std::optional<std::string> lentAt = std::nullopt,
                    const std::string& reason = "") {
  auto db = site.db();
  db->exec(store::sql::kAddBook, {cid, std::string("rid"), name, std::string("13800000000")});
  if (lentAt) db->exec(store::sql::kLendOut, {*lentAt, reason, cid});
}

constexpr std::string_view kLend = store::sql::kOperationLend;
constexpr std::string_view kReturn = store::sql::kOperationReturn;

// A site with the settings of the starter webserver.ini: overduedays=30 and reports=1.
struct ReportSite {
  explicit ReportSite(std::int64_t overdueDays = 30)
      : site([&] {
          testing_support::PageSiteOptions options;
          options.now = fixedNow();
          options.overdueDaysSetting = overdueDays;
          options.reportsSetting = true;
          return options;
        }()) {
    site.db()->exec(store::sql::kAddOperator,
                    {std::string("0000000001"), std::string("王五"), std::string()});
  }

  Answer get(const std::string& target) { return site.get(target, operatorSession); }

  testing_support::PageSite site;
  std::string operatorSession = site.session("0000000001", "王五");
};

// Five events of two books, two operators and two borrowers over 2024-03-01 to 2024-03-05.
inline void addFiveEvents(testing_support::PageSite& site) {
  const Event events[] = {
      {"0000000011", "张三", "0000000001", "王五", "0000000021", "钱九", kLend,
       "2024-03-01 09:00:00", "定期复训检查"},
      {"0000000011", "张三", "0000000001", "王五", "0000000021", "钱九", kReturn,
       "2024-03-02 10:00:00", std::nullopt},
      {"0000000012", "李四", "0000000002", "赵六", "0000000022", "孙七", kLend,
       "2024-03-02 23:59:59", "补充训练"},
      {"0000000012", "李四", "0000000001", "王五", "0000000021", "钱九", kReturn,
       "2024-03-03 00:00:00", std::nullopt},
      {"0000000011", "张三", "0000000002", "赵六", "0000000022", "孙七", kLend,
       "2024-03-05 08:00:00", ""},
  };
  for (const Event& e : events) addEvent(site, e);
}

}  // namespace testing_support::reports
