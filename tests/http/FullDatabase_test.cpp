// A database that cannot grow (a full disk, here SQLite's max_page_count on the pages'
// connection): every write fails whole with the failing-page reply, and reads, pages and files go
// on being served.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "PageSite.h"
#include "store/Statements.h"

namespace {

using testing_support::Answer;
using testing_support::formBody;
using testing_support::PageSite;

const std::string kSuccess = "{\r\n    \"result\":\"success\"\r\n}";

std::string count(PageSite& site, const std::string& query) {
  return std::to_string(site.db()->stepQuery(query)->begin().value().get<std::int64_t>());
}

TEST(FullDatabase, WritesFailWholeAndEverythingElseIsServed) {
  PageSite site;
  site.db()->exec(store::sql::kAddOperator,
                  {std::string("0000000001"), std::string("张三"), std::string()});
  const std::string session = site.session("0000000001", "张三");
  for (int i = 0; i < 20; ++i) {
    const std::string cid = "00000001" + std::to_string(10 + i);
    site.db()->exec(store::sql::kAddBook,
                    {cid, std::string("rid"), std::string("name"), std::string("mobile")});
  }
  {
    // The pages' only connection may not add a page to the file: the next page that the log
    // needs finds the disk full.
    auto db = site.databases().take(site.home() / "vazur.db");
    const auto pages = db->stepQuery("PRAGMA page_count")->begin().value().get<std::int64_t>();
    db->stepQuery("PRAGMA max_page_count = " + std::to_string(pages));
  }
  int failures = 0;
  std::set<std::string> lentOut;
  for (int n = 0; n < 400 && failures < 3; ++n) {
    const std::string book = "00000001" + std::to_string(10 + n % 20);
    const bool lending = !lentOut.contains(book);
    const std::string events = count(site, "SELECT count(*) FROM OperationLog");
    const std::string lent = count(site, "SELECT count(*) FROM UsrList WHERE TimeBorrow <> ''");
    Answer answer = site.post(lending ? "/operateborrow.vexa" : "/operatereturn.vexa",
                              formBody({{"bookid", book},
                                        {"bookname", "name"},
                                        {"borrowerid", "0000000009"},
                                        {"borrowername", "b" + std::to_string(n)},
                                        {"borrowreason", "r"}}),
                              session);
    ASSERT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
    if (answer.body == kSuccess) {
      if (lending)
        lentOut.insert(book);
      else
        lentOut.erase(book);
      continue;
    }
    // The failing-page reply, and neither the book nor the log changed.
    ++failures;
    EXPECT_EQ(answer.body, "") << n;
    EXPECT_EQ(count(site, "SELECT count(*) FROM OperationLog"), events) << n;
    EXPECT_EQ(count(site, "SELECT count(*) FROM UsrList WHERE TimeBorrow <> ''"), lent) << n;
    // Reads, pages and files are still served meanwhile.
    EXPECT_NE(site.post("/getnamebycid.vexa", "cid=" + book, session).body.find("\"success\""),
              std::string::npos);
    EXPECT_NE(site.get("/viewbooks.vexa", session).body.find("</html>"), std::string::npos);
    EXPECT_EQ(site.get("/css/login.css").statusLine, "HTTP/1.1 200 OK");
  }
  EXPECT_EQ(failures, 3) << "the database never filled up";
  // Every book still agrees with its last logged event.
  EXPECT_EQ(count(site,
                  "SELECT count(*) FROM UsrList u WHERE IFNULL(u.TimeBorrow, '') <> IFNULL((SELECT "
                  "CASE Operation WHEN '借出' THEN TimeOP ELSE '' END FROM OperationLog WHERE "
                  "CIDBook = u.CID ORDER BY AutoID DESC LIMIT 1), '')"),
            "0");
  EXPECT_EQ(site.db()->stepQuery("PRAGMA integrity_check")->begin().value(), "ok");
}

}  // namespace
