// Who holds what: the book list and its CSV name the borrower of each lent-out book from its
// newest lending, a person's number or name finds the books the person holds now, and the
// overdue view shows days out and the borrower's phone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ListCells.h"
#include "PageSite.h"
#include "store/Statements.h"

namespace {

using testing_support::Answer;
using testing_support::cellTexts;
using testing_support::lateMarch;
using testing_support::PageSite;
using testing_support::PageSiteOptions;
namespace sql = store::sql;

bool contains(const std::string& body, const std::string& part) {
  return body.find(part) != std::string::npos;
}

// A desk with overduedays=30, reports on, and these books: 1001 lent to 钱九 (0000000009) on
// 2024-02-20 after 赵六 had it and gave it back, 1002 lent to 钱九 on 2024-03-20, 1003 lent to
// 孙七 on 2024-02-01, 1004 on the shelf after 钱九 had it, 1005 never lent. 钱九 owns book
// 0000000009 (phone 139-9), 孙七 owns none.
struct HolderDesk {
  HolderDesk()
      : site([] {
          PageSiteOptions options;
          options.now = lateMarch();
          options.overdueDaysSetting = 30;
          options.reportsSetting = true;
          return options;
        }()) {
    auto db = site.db();
    db->exec(sql::kAddOperator, {std::string("0000000001"), std::string("王五"), std::string()});
    book(*db, "1001", "周一");
    book(*db, "1002", "吴二");
    book(*db, "1003", "郑三");
    book(*db, "1004", "冯四");
    book(*db, "1005", "陈五");
    db->exec(sql::kAddBook, {std::string("0000000009"), std::string("rid"), std::string("钱九"),
                             std::string("139-9")});
    event(*db, "1001", "0000000006", "赵六", true, "2024-01-05 08:00:00");
    event(*db, "1001", "0000000006", "赵六", false, "2024-01-06 08:00:00");
    event(*db, "1001", "0000000009", "钱九", true, "2024-02-20 08:00:00");
    event(*db, "1002", "0000000009", "钱九", true, "2024-03-20 08:00:00");
    event(*db, "1003", "0000000007", "孙七", true, "2024-02-01 08:00:00");
    event(*db, "1004", "0000000009", "钱九", true, "2024-01-10 08:00:00");
    event(*db, "1004", "0000000009", "钱九", false, "2024-01-11 08:00:00");
  }

  static void book(store::Database& db, const std::string& cid, const std::string& name) {
    db.exec(sql::kAddBook, {cid, std::string("rid"), name, "m-" + cid});
  }

  // A lending or return as the desk writes it: the log row and the book's state.
  static void event(store::Database& db, const std::string& cid, const std::string& borrowerCid,
                    const std::string& borrowerName, bool lend, const std::string& time) {
    if (lend) {
      db.exec(sql::kLogLending,
              {cid, std::string("书"), std::string("0000000001"), std::string("王五"), borrowerCid,
               borrowerName, std::string(sql::kOperationLend), time, std::string("事由"),
               std::string("SIG")});
      db.exec(sql::kLendOut, {time, std::string("事由"), cid});
    } else {
      db.exec(sql::kLogReturn,
              {cid, std::string("书"), std::string("0000000001"), std::string("王五"), borrowerCid,
               borrowerName, std::string(sql::kOperationReturn), time, std::string("SIG")});
      db.exec(sql::kTakeBack, {cid});
    }
  }

  Answer get(const std::string& target) { return site.get(target, session); }

  PageSite site;
  std::string session = site.session("0000000001", "王五");
};

TEST(WhoHoldsWhat, TheListNamesTheBorrowerOfEachLentBookFromItsNewestLending) {
  HolderDesk desk;
  const std::string body = desk.get("/viewbooks.vexa").body;
  EXPECT_TRUE(contains(body, "<th>借出时间</th><th>借出人</th><th>借出事由</th><th "));
  EXPECT_EQ(cellTexts(body, "记录簿编号"),
            (std::vector<std::string>{"1002", "1001", "1003", "1004", "0000000009", "1005"}));
  EXPECT_EQ(cellTexts(body, "借出人"),
            (std::vector<std::string>{"钱九 (0000000009)", "钱九 (0000000009)", "孙七 (0000000007)",
                                      "&nbsp;", "&nbsp;", "&nbsp;"}));
  // Days out and phones belong to the overdue view alone.
  EXPECT_TRUE(cellTexts(body, "借出天数").empty());
  EXPECT_TRUE(cellTexts(body, "借出人电话").empty());
}

// An undone lending names nobody: after 1001's return and a lending to 孙七 were both undone,
// the book is out again with 钱九, and the list, the CSV and a search by holder say so.
TEST(WhoHoldsWhat, AnUndoneLendingIsNotTheHolder) {
  HolderDesk desk;
  auto db = desk.site.db();
  // The log as the undo service leaves it: 1001 back, lent to 孙七, then both events undone.
  db->exec(
      "INSERT INTO OperationLog (CIDBook, NameBook, CIDOperator, NameOperator, CIDBorrow, "
      "NameBorrow, Operation, TimeOP, Signature, UndoOf) VALUES "
      "('1001', '书', '0000000001', '王五', '0000000009', '钱九', '归还', "
      "'2024-03-01 08:00:00', 'SIG', NULL), "
      "('1001', '书', '0000000001', '王五', '0000000007', '孙七', '借出', "
      "'2024-03-02 08:00:00', 'SIG', NULL)");
  db->exec(
      "INSERT INTO OperationLog (CIDBook, Operation, TimeOP, UndoOf) SELECT '1001', '撤销', "
      "'2024-03-03 08:00:00', max(AutoID) FROM OperationLog WHERE CIDBook = '1001'");
  db->exec(
      "INSERT INTO OperationLog (CIDBook, Operation, TimeOP, UndoOf) SELECT '1001', '撤销', "
      "'2024-03-04 08:00:00', AutoID FROM OperationLog WHERE CIDBook = '1001' "
      "AND Operation = '归还' AND TimeOP = '2024-03-01 08:00:00'");
  const std::string body = desk.get("/viewbooks.vexa").body;
  EXPECT_EQ(cellTexts(body, "借出人")[1], "钱九 (0000000009)");
  const std::string csv = desk.get("/viewbooks.vexa?format=csv").body;
  const std::size_t line = csv.find("\"1001\"");
  ASSERT_NE(line, std::string::npos);
  const std::string row = csv.substr(line, csv.find("\r\n", line) - line);
  EXPECT_TRUE(contains(row, "\"0000000009\",\"钱九\"")) << row;
  EXPECT_EQ(
      cellTexts(desk.get("/viewbooks.vexa?keywords=" + HttpServer::percentEncode("孙七")).body,
                "记录簿编号"),
      (std::vector<std::string>{"1003"}));
}

TEST(WhoHoldsWhat, APersonsNumberOrNameFindsTheBooksThePersonHoldsNow) {
  struct Case {
    const char* keyword;
    std::vector<std::string> cids;
  };
  const Case cases[] = {
      // 钱九's own book by name and number, then the two books 钱九 holds; 1004 went back.
      {"钱九", {"1002", "1001", "0000000009"}},
      {"0000000009", {"1002", "1001", "0000000009"}},
      {"孙七", {"1003"}},
      {"0000000007", {"1003"}},
      // 赵六 gave 1001 back: a former holder finds nothing.
      {"赵六", {}},
      // A part of a holder's number finds only what it always found.
      {"000000000", {"0000000009"}},
      {"周一", {"1001"}},
  };
  HolderDesk desk;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword);
    const std::string keyword = HttpServer::percentEncode(c.keyword);
    Answer list = desk.get("/viewbooks.vexa?keywords=" + keyword);
    EXPECT_EQ(cellTexts(list.body, "记录簿编号"), c.cids);
    const std::string label =
        "第" + std::string(c.cids.empty() ? "0" : "1") + "页/共" + (c.cids.empty() ? "0" : "1");
    EXPECT_TRUE(contains(list.body, label)) << list.body;
    // The CSV lists the same books in the same order.
    const std::string csv = desk.get("/viewbooks.vexa?keywords=" + keyword + "&format=csv").body;
    std::vector<std::string> csvCids;
    for (std::size_t at = csv.find("\r\n"); at + 2 < csv.size(); at = csv.find("\r\n", at + 2)) {
      const std::size_t from = csv.find("\",\"", at) + 3;
      csvCids.push_back(csv.substr(from, csv.find('"', from) - from));
    }
    EXPECT_EQ(csvCids, c.cids);
  }
}

TEST(WhoHoldsWhat, TheOverdueViewShowsDaysOutAndTheBorrowersPhone) {
  HolderDesk desk;
  const std::string body = desk.get("/viewbooks.vexa?overdue=1").body;
  EXPECT_TRUE(
      contains(body, "<th>借出人</th><th>借出事由</th><th>借出天数</th><th>借出人电话</th>"));
  EXPECT_EQ(cellTexts(body, "记录簿编号"), (std::vector<std::string>{"1001", "1003"}));
  EXPECT_EQ(cellTexts(body, "借出天数"), (std::vector<std::string>{"40", "59"}));
  // 钱九's phone is the one of 钱九's own record book; 孙七 has none stored anywhere.
  EXPECT_EQ(cellTexts(body, "借出人电话"), (std::vector<std::string>{"139-9", "&nbsp;"}));
  // The holder's name narrows the overdue view as it does the list.
  const std::string held =
      desk.get("/viewbooks.vexa?overdue=1&keywords=" + HttpServer::percentEncode("钱九")).body;
  EXPECT_EQ(cellTexts(held, "记录簿编号"), (std::vector<std::string>{"1001"}));
}

TEST(WhoHoldsWhat, TheCsvCarriesTheBorrowerAndThePhone) {
  HolderDesk desk;
  const std::string csv = desk.get("/viewbooks.vexa?overdue=1&format=csv").body;
  EXPECT_EQ(csv,
            "\xEF\xBB\xBF\"姓名\",\"记录簿编号\",\"借出时间\",\"借出事由\",\"借出天数\",\"超期\","
            "\"借出人员工号\",\"借出人姓名\",\"借出人电话\"\r\n"
            "\"周一\",\"1001\",\"2024-02-20 08:00:00\",\"事由\",\"40\",\"是\",\"0000000009\","
            "\"钱九\",\"139-9\"\r\n"
            "\"郑三\",\"1003\",\"2024-02-01 08:00:00\",\"事由\",\"59\",\"是\",\"0000000007\","
            "\"孙七\",\"\"\r\n");
}

// The lookups that name a holder read indexes: the person's lendings by number or name, then each
// book's newest lending, never a scan of the log or a sort.
TEST(WhoHoldsWhat, HolderLookupsReadTheLogByItsIndexes) {
  HolderDesk desk;
  auto db = desk.site.db();
  const std::string lend(sql::kOperationLend);
  struct Case {
    std::string_view statement;
    store::Params params;
    std::vector<std::string> planHas;
  };
  const Case cases[] = {
      {sql::kCountBooksHeld,
       {std::string("钱九"), lend},
       {"USING INDEX OperationLogCIDBorrow (CIDBorrow=?)",
        "USING INDEX OperationLogNameBorrow (NameBorrow=?)",
        "USING INDEX OperationLogCIDBook (CIDBook=?)"}},
      {sql::kNewestLend,
       {std::string("1001"), lend},
       {"USING INDEX OperationLogCIDBook (CIDBook=?)", "USING INDEX UsrListCID (CID=?)"}},
  };
  for (const auto& c : cases) {
    std::string plan;
    for (const store::Row& step :
         db->getTable("EXPLAIN QUERY PLAN " + std::string(c.statement), c.params)) {
      plan += step.value("detail", "") + "\n";
    }
    SCOPED_TRACE(plan);
    for (const std::string& part : c.planHas) EXPECT_TRUE(contains(plan, part)) << part;
    EXPECT_FALSE(contains(plan, "SCAN OperationLog"));
    EXPECT_FALSE(contains(plan, "TEMP B-TREE"));
  }
}

}  // namespace
