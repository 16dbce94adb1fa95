// The name lookup and the lending and return services, over HTTP against a temporary home: their
// replies and the rows they leave in UsrList and OperationLog.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "HttpServer/HttpDate.h"
#include "HttpServer/Md5.h"
#include "PageSite.h"
#include "store/Statements.h"

namespace {

using testing_support::Answer;
using testing_support::errorReply;
using testing_support::formBody;
using testing_support::kJson;
using testing_support::kOk;
using testing_support::kSuccess;
using testing_support::kTimeout;
using testing_support::PageSite;
using testing_support::PageSiteOptions;

// The expected refusal when a book that is already out is lent again.
std::string lentOutAlert(const std::string& book) {
  return errorReply("添加记录失败，编号为 " + book + " 的记录簿当前状态为已借出");
}

// The expected refusal when a book that is not out is returned.
std::string onShelfAlert(const std::string& book) {
  return errorReply("添加记录失败，编号为 " + book + " 的记录簿当前状态为已归还");
}

// The book's UsrList row; NULL columns are absent.
store::Row book(PageSite& site, const std::string& cid) {
  // An unknown book gives an empty row, so a missing TimeBorrow alone does not prove that the book
  // exists.
  auto row = site.db()->stepQuery("SELECT * FROM UsrList WHERE CID = ?", {cid});
  return row ? *row : store::Row();
}

// Sorted by AutoID, so back() is the latest event and the one before it the event that preceded
// it.
std::vector<store::Row> logRows(PageSite& site) {
  return site.db()->getTable("SELECT * FROM OperationLog ORDER BY AutoID");
}

// The book name is 张三 whichever book is asked for. Lending 0000000002, whose stored name is 李四,
// still succeeds with it, as the services do not compare the two names.
std::string lendForm(const std::string& bookId, const std::string& reason = "定期复训检查") {
  return formBody({{"bookid", bookId},
                   {"bookname", "张三"},
                   {"borrowerid", "0000000009"},
                   {"borrowername", "钱九"},
                   {"borrowreason", reason}});
}

// The current time in the text form the services store. Year first and zero-padded, such texts
// sort in order of time, so tests can compare them as strings.
std::string now() { return HttpServer::formatLocalDateTime(std::time(nullptr)); }

// A site with two books, one of them lent out, and a signed-in operator.
struct LendingSite {
  // Must stay declared before operatorSession, whose initializer already uses it; members are
  // built in order of declaration.
  PageSite site;
  std::string operatorSession = site.session("0000000001", "张三");

  LendingSite() {
    // Enters the operator under the same number and name as the session above. The lookup answers
    // with a timeout for a session whose number is not in Operators.
    site.db()->exec(store::sql::kAddOperator,
                    {std::string("0000000001"), std::string("张三"), std::string()});
    // Added without a lending, this book keeps a NULL TimeBorrow and so counts as on the shelf.
    site.addBook("0012345678", "张三");
    site.addBook("0000000002", "李四");
    // Puts the second book out by changing its row only. OperationLog stays empty, which lets
    // tests demand that a refused request left no log row.
    site.db()->exec(
        "UPDATE UsrList SET TimeBorrow = '2024-03-05 14:02:11', BorrowReason = '补充训练' "
        "WHERE CID = '0000000002'");
  }
};

TEST(GetNameByCid, AnswersEachOutcome) {
  struct Case {
    const char* label;
    std::optional<std::string> admin;  // session "admin"
    std::string target;
    // When set, the case is sent as a POST with this body; otherwise as a GET.
    std::optional<std::string> form;
    std::string body;
  };
  // Replies are compared byte for byte, with their CRLF line ends, four-space indent and keys in
  // alphabetical order. A book with a NULL time has no timeborrow key at all.
  const std::string zhang = "{\r\n    \"name\":\"张三\",\r\n    \"result\":\"success\"\r\n}";
  const std::string li =
      "{\r\n    \"name\":\"李四\",\r\n    \"result\":\"success\",\r\n"
      "    \"timeborrow\":\"2024-03-05 14:02:11\"\r\n}";
  // The query wins over the form: with 0000000002 in the query and 0012345678 in the form, the
  // answer is 李四. An empty cid in the query also wins, giving an error instead of falling back to
  // the form. Numbers are compared as text, so 12345678 does not find 0012345678, and a cid with
  // quotes is just another unknown number.
  const Case cases[] = {
      {"nobody", std::nullopt, "/getnamebycid.vexa?cid=0012345678", std::nullopt, kTimeout},
      {"on the shelf, NULL time", "0000000001", "/getnamebycid.vexa?cid=0012345678", std::nullopt,
       zhang},
      {"an operator named Admin, not in Operators", "Admin", "/getnamebycid.vexa?cid=0012345678",
       std::nullopt, kTimeout},
      {"lent out", "0000000001", "/getnamebycid.vexa?cid=0000000002", std::nullopt, li},
      {"in a form body", "0000000001", "/getnamebycid.vexa", "cid=0000000002", li},
      {"query before form", "0000000001", "/getnamebycid.vexa?cid=0000000002", "cid=0012345678",
       li},
      {"leading zero kept", "0000000001", "/getnamebycid.vexa?cid=12345678", std::nullopt,
       "{\r\n    \"result\":\"notfound\"\r\n}"},
      {"unknown", "0000000001", "/getnamebycid.vexa?cid=9999999999", std::nullopt,
       "{\r\n    \"result\":\"notfound\"\r\n}"},
      {"no cid", "0000000001", "/getnamebycid.vexa", std::nullopt,
       "{\r\n    \"result\":\"error\"\r\n}"},
      {"empty cid", "0000000001", "/getnamebycid.vexa?cid=", "cid=0012345678",
       "{\r\n    \"result\":\"error\"\r\n}"},
      {"quote in cid", "0000000001", "/getnamebycid.vexa?cid=%27%20OR%20%271%27%3D%271",
       std::nullopt, "{\r\n    \"result\":\"notfound\"\r\n}"},
  };
  LendingSite lending;
  PageSite& site = lending.site;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = site.session(c.admin);
    Answer answer =
        testing_support::parseAnswer(site.raw(c.form ? "POST" : "GET", c.target, id, c.form));
    EXPECT_EQ(answer.statusLine, kOk);
    EXPECT_EQ(answer.header("Content-Type"), kJson);
    EXPECT_EQ(answer.body, c.body);
  }
  // The administrator's own session may look up books, unlike the operator session above that
  // merely carries the name Admin.
  EXPECT_EQ(site.get("/getnamebycid.vexa?cid=0012345678", site.adminSession()).body, zhang);
}

// With holder=1 a lent-out book's reply also names who holds it: the borrower of the lending that
// put it out. Without the parameter, and for books on the shelf or with no such lending in the log,
// the reply is the one every other client gets.
TEST(GetNameByCid, NamesTheHolderOnlyWhenAsked) {
  LendingSite lending;
  PageSite& site = lending.site;
  // The same text as the TimeBorrow that LendingSite gives 0000000002. The holder is found by this
  // match between the book's time and a log row's time.
  const std::string out = "2024-03-05 14:02:11";
  // Writes a log row directly and leaves UsrList alone, so a test can pair books and lendings
  // freely. The values bind by position to kLogLending.
  auto logLending = [&](const std::string& bookId, const std::string& borrowerId,
                        const std::string& borrowerName, const std::string& time) {
    site.db()->exec(store::sql::kLogLending,
                    {bookId, std::string("李四"), std::string("0000000001"), std::string("张三"),
                     borrowerId, borrowerName, std::string(store::sql::kOperationLend), time,
                     std::string(), std::string("SIG")});
  };
  // An earlier lending of the book, then the one that put it out, then a lending of another book.
  logLending("0000000002", "0000000007", "周七", "2024-01-02 09:00:00");
  // Only this row fits both the book and its time. The earlier one has the right book but another
  // time, so 周七 must not be named; the later one has the right time but another book, so 吴八 must
  // not be either.
  logLending("0000000002", "0000000009", "钱九", out);
  logLending("0012345678", "0000000008", "吴八", out);
  site.addBook("0000000003", "王五");
  // Out at the same moment as 0000000002 but with no lending of its own in the log. Its reply must
  // carry the time and no holder, which fails if the log is searched by time alone.
  site.db()->exec("UPDATE UsrList SET TimeBorrow = ? WHERE CID = '0000000003'", {out});

  const std::string zhang = "{\r\n    \"name\":\"张三\",\r\n    \"result\":\"success\"\r\n}";
  const std::string li =
      "{\r\n    \"name\":\"李四\",\r\n    \"result\":\"success\",\r\n"
      "    \"timeborrow\":\"2024-03-05 14:02:11\"\r\n}";
  // The two holder keys come first because the keys are in alphabetical order.
  const std::string liHeld =
      "{\r\n    \"holderid\":\"0000000009\",\r\n    \"holdername\":\"钱九\",\r\n"
      "    \"name\":\"李四\",\r\n    \"result\":\"success\",\r\n"
      "    \"timeborrow\":\"2024-03-05 14:02:11\"\r\n}";
  const std::string wang =
      "{\r\n    \"name\":\"王五\",\r\n    \"result\":\"success\",\r\n"
      "    \"timeborrow\":\"2024-03-05 14:02:11\"\r\n}";
  struct Case {
    const char* label;
    std::string target;
    std::optional<std::string> form;
    std::string body;
  };
  // The flag may come in the query or in the form, and holder=0 counts as not asking. On the
  // shelf, the book 0012345678 gets no holder although the log has a lending of it, since its own
  // row shows no time.
  const Case cases[] = {
      {"asked, in the query", "/getnamebycid.vexa?cid=0000000002&holder=1", std::nullopt, liHeld},
      {"asked, in a form body", "/getnamebycid.vexa", "cid=0000000002&holder=1", liHeld},
      {"not asked", "/getnamebycid.vexa?cid=0000000002", std::nullopt, li},
      {"asked otherwise", "/getnamebycid.vexa?cid=0000000002&holder=0", std::nullopt, li},
      {"on the shelf", "/getnamebycid.vexa?cid=0012345678&holder=1", std::nullopt, zhang},
      {"out, no lending at its time", "/getnamebycid.vexa?cid=0000000003&holder=1", std::nullopt,
       wang},
      {"unknown", "/getnamebycid.vexa?cid=9999999999&holder=1", std::nullopt,
       "{\r\n    \"result\":\"notfound\"\r\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Answer answer = testing_support::parseAnswer(
        site.raw(c.form ? "POST" : "GET", c.target, lending.operatorSession, c.form));
    EXPECT_EQ(answer.header("Content-Type"), kJson);
    EXPECT_EQ(answer.body, c.body);
  }
  // Asking for the holder does not get round the session check: with nobody signed in the reply is
  // the timeout.
  EXPECT_EQ(site.get("/getnamebycid.vexa?cid=0000000002&holder=1", site.session(std::nullopt)).body,
            kTimeout);
}

TEST(GetNameByCid, FindsARegisteredBorrowerOnlyInABorrowersLookup) {
  LendingSite lending;
  PageSite& site = lending.site;
  // Registers a borrower who has no book, so the number can be found only through the borrowers.
  site.db()->exec(store::sql::kAddBorrower, {std::string("0000000031"), std::string("赵六"),
                                             std::string("仓库"), std::string("")});
  const std::string session = site.session("0000000001", "王五");
  const std::string notFound = "{\r\n    \"result\":\"notfound\"\r\n}";
  const std::string zhao = "{\r\n    \"name\":\"赵六\",\r\n    \"result\":\"success\"\r\n}";
  const std::string zhang = "{\r\n    \"name\":\"张三\",\r\n    \"result\":\"success\"\r\n}";
  struct Case {
    const char* target;
    std::string body;
  };
  const Case cases[] = {
      // The book lookup answers as it always has: a borrower is no book.
      {"/getnamebycid.vexa?cid=0000000031", notFound},
      {"/getnamebycid.vexa?cid=0000000031&borrower=1", zhao},
      // A book's owner is found first, with the book's state, as before.
      {"/getnamebycid.vexa?cid=0012345678&borrower=1", zhang},
      {"/getnamebycid.vexa?cid=0000000039&borrower=1", notFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(site.get(c.target, session).body, c.body);
  }
  // The workspace sends the number in the form and the flag in the address.
  EXPECT_EQ(site.post("/getnamebycid.vexa?borrower=1", "cid=0000000031", session).body, zhao);
}

TEST(LendingAndReturn, RefuseRequestsWithoutAForm) {
  LendingSite lending;
  for (const char* path : {"/operateborrow.vexa", "/operatereturn.vexa"}) {
    // The empty type stands for a plain GET without a body. The other sends a complete form under
    // text/plain, so it is refused for its type and not for missing fields.
    for (const char* contentType : {"", "text/plain"}) {
      SCOPED_TRACE(std::string(path) + " " + contentType);
      std::optional<std::string> body;
      // Tests the first character, so the body stays unset for the empty type.
      if (*contentType) body = lendForm("0012345678");
      Answer answer = testing_support::parseAnswer(lending.site.raw(
          *contentType ? "POST" : "GET", path, lending.operatorSession, body, contentType));
      EXPECT_EQ(answer.statusLine, "HTTP/1.1 500 Internal Server Error");
      EXPECT_EQ(answer.header("Content-Type"), "text/html; charset=UTF-8");
      EXPECT_EQ(answer.body, "非法请求!");
    }
  }
  EXPECT_TRUE(logRows(lending.site).empty());
  // A NULL column is absent from the row, so this shows that the book was never lent.
  EXPECT_FALSE(book(lending.site, "0012345678").contains("TimeBorrow"));
}

// A navigation from another site is a GET that carries the session: with every field in its URL
// it is still no form, and lends nothing.
TEST(LendingAndReturn, RefuseAGetWithTheFieldsInItsUrl) {
  LendingSite lending;
  for (const char* path : {"/operateborrow.vexa", "/operatereturn.vexa"}) {
    SCOPED_TRACE(path);
    // Both paths are tried on the book on the shelf. A lending would set its time, while a return
    // that got through would answer with an alert instead of the 500 expected here.
    Answer answer =
        lending.site.get(std::string(path) + "?" + lendForm("0012345678"), lending.operatorSession);
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(answer.body, "非法请求!");
  }
  EXPECT_TRUE(logRows(lending.site).empty());
  EXPECT_FALSE(book(lending.site, "0012345678").contains("TimeBorrow"));
}

TEST(LendingAndReturn, AnswerEachRefusalAndWriteNothing) {
  struct Case {
    const char* label;
    const char* path;
    // An operator needs both values in the session: a number without a name is answered with a
    // timeout, as is Admin.
    std::optional<std::string> admin, operatorName;
    std::string form;
    std::string body;
  };
  const std::string borrow = "/operateborrow.vexa";
  const std::string empty = errorReply("数据不能为空");
  // Builds a form with three of the four required fields, each set to "x". Leaving out bookid
  // gives "bookname=x&borrowerid=x&borrowername=x". The reason is not among them because it may be
  // missing.
  auto without = [](const char* field) {
    std::string form;
    for (const char* name : {"bookid", "bookname", "borrowerid", "borrowername"}) {
      if (std::string(name) == field) continue;
      form += std::string(form.empty() ? "" : "&") + name + "=x";
    }
    return form;
  };
  // The timeout cases use books that a valid session could lend or return at that point:
  // 0012345678 is on the shelf and 0000000002 is out. Only the session check can be what stops
  // them. The empty-field cases name no known book, yet get the message about empty data, so the
  // fields are checked before the book is looked up.
  const Case cases[] = {
      {"lend, nobody", "/operateborrow.vexa", std::nullopt, std::nullopt, lendForm("0012345678"),
       kTimeout},
      {"lend, administrator", "/operateborrow.vexa", "Admin", std::nullopt, lendForm("0012345678"),
       kTimeout},
      {"lend, operator without name", "/operateborrow.vexa", "0000000001", std::nullopt,
       lendForm("0012345678"), kTimeout},
      {"return, nobody", "/operatereturn.vexa", std::nullopt, std::nullopt, lendForm("0000000002"),
       kTimeout},
      {"return, administrator", "/operatereturn.vexa", "Admin", std::nullopt,
       lendForm("0000000002"), kTimeout},
      {"lend, no bookid", "/operateborrow.vexa", "0000000001", "张三", without("bookid"), empty},
      {"lend, no bookname", "/operateborrow.vexa", "0000000001", "张三", without("bookname"),
       empty},
      {"lend, no borrowerid", "/operateborrow.vexa", "0000000001", "张三", without("borrowerid"),
       empty},
      {"lend, no borrowername", "/operateborrow.vexa", "0000000001", "张三",
       without("borrowername"), empty},
      {"lend, empty form", "/operateborrow.vexa", "0000000001", "张三", "", empty},
      {"return, no bookname", "/operatereturn.vexa", "0000000001", "张三", without("bookname"),
       empty},
      {"return, no borrowername", "/operatereturn.vexa", "0000000001", "张三",
       without("borrowername"), empty},
      {"lend, unknown book", "/operateborrow.vexa", "0000000001", "张三", lendForm("9999999999"),
       errorReply("没有找到编号为 9999999999 的记录簿")},
      {"return, unknown book", "/operatereturn.vexa", "0000000001", "张三", lendForm("12345678"),
       errorReply("没有找到编号为 12345678 的记录簿")},
      {"lend, lent out", "/operateborrow.vexa", "0000000001", "张三", lendForm("0000000002"),
       lentOutAlert("0000000002")},
      {"return, NULL time", "/operatereturn.vexa", "0000000001", "张三", lendForm("0012345678"),
       onShelfAlert("0012345678")},
  };
  LendingSite lending;
  PageSite& site = lending.site;
  // Both rows are kept from before the first request and compared after the last, so a change made
  // by one case shows up even if its reply was right.
  const store::Row shelf = book(site, "0012345678");
  const store::Row out = book(site, "0000000002");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Answer answer = site.post(c.path, c.form, site.session(c.admin, c.operatorName));
    EXPECT_EQ(answer.statusLine, kOk);
    EXPECT_EQ(answer.header("Content-Type"), kJson);
    EXPECT_EQ(answer.body, c.body);
  }
  EXPECT_TRUE(logRows(site).empty());
  EXPECT_EQ(book(site, "0012345678"), shelf);
  EXPECT_EQ(book(site, "0000000002"), out);
}

TEST(LendingAndReturn, AnExpiredSessionGetsTimeout) {
  LendingSite lending;
  // The session was opened when LendingSite was built, so moving the clock this far makes it
  // expire while its id is still sent.
  lending.site.advanceClock(1200000);
  for (const char* path : {"/operateborrow.vexa", "/operatereturn.vexa"}) {
    SCOPED_TRACE(path);
    // Even with an empty form: the session is checked before the fields.
    EXPECT_EQ(lending.site.post(path, "", lending.operatorSession).body, kTimeout);
  }
}

TEST(Lending, RecordsOneEventWithOneTimeText) {
  LendingSite lending;
  PageSite& site = lending.site;
  // Taken before and after the request to bracket the stored time. The texts have whole seconds,
  // so the bounds below allow equality.
  const std::string before = now();
  Answer answer = site.post("/operateborrow.vexa",
                            formBody({{"bookid", "0012345678"},
                                      {"bookname", "张三 (shown)"},
                                      {"borrowerid", "0000000009"},
                                      {"borrowername", "钱九"},
                                      {"borrowreason", "应急生存训练"}}),
                            lending.operatorSession);
  const std::string after = now();
  EXPECT_EQ(answer.statusLine, kOk);
  EXPECT_EQ(answer.header("Content-Type"), kJson);
  EXPECT_EQ(answer.body, kSuccess);

  store::Row lent = book(site, "0012345678");
  const std::string time = lent.value("TimeBorrow", "");
  // Nineteen characters is the full length of a text like "2024-03-05 14:02:11".
  ASSERT_EQ(time.size(), 19u);
  EXPECT_GE(time, before);
  EXPECT_LE(time, after);
  // The fallback text makes an absent column differ from an empty one, so a NULL cannot pass for a
  // value.
  EXPECT_EQ(lent.value("BorrowReason", "<NULL>"), "应急生存训练");

  std::vector<store::Row> log = logRows(site);
  ASSERT_EQ(log.size(), 1u);
  // Compares the whole row, so an extra or missing column fails too. The book's name is the one
  // sent in the form, "张三 (shown)", not the one in UsrList. The signature is the MD5 of the
  // operator's number followed by the time text, so it must be built from the very text that is
  // stored in TimeOP and TimeBorrow.
  EXPECT_EQ(log[0], (store::Row{{"AutoID", 1},
                                {"CIDBook", "0012345678"},
                                {"NameBook", "张三 (shown)"},
                                {"CIDOperator", "0000000001"},
                                {"NameOperator", "张三"},
                                {"CIDBorrow", "0000000009"},
                                {"NameBorrow", "钱九"},
                                {"Operation", "借出"},
                                {"TimeOP", time},
                                {"BorrowReason", "应急生存训练"},
                                {"Signature", HttpServer::md5Hex("0000000001" + time)}}));

  // Lending it again is refused and writes nothing.
  EXPECT_EQ(site.post("/operateborrow.vexa", lendForm("0012345678"), lending.operatorSession).body,
            lentOutAlert("0012345678"));
  EXPECT_EQ(logRows(site).size(), 1u);
  // The refused second lending must not move the time or replace the reason of the first.
  EXPECT_EQ(book(site, "0012345678"), lent);
}

TEST(Return, EmptiesTheStateAndLogsWithoutReason) {
  LendingSite lending;
  PageSite& site = lending.site;
  Answer answer = site.post("/operatereturn.vexa",
                            formBody({{"bookid", "0000000002"},
                                      {"bookname", "李四"},
                                      {"borrowerid", "0000000009"},
                                      {"borrowername", "钱九"},
                                      {"borrowreason", "ignored"}}),
                            lending.operatorSession);
  EXPECT_EQ(answer.body, kSuccess);

  store::Row returned = book(site, "0000000002");
  // A return writes empty text, not NULL. The "<NULL>" fallback would show up here if the column
  // were NULL.
  EXPECT_EQ(returned.value("TimeBorrow", "<NULL>"), "");
  EXPECT_EQ(returned.value("BorrowReason", "<NULL>"), "");

  std::vector<store::Row> log = logRows(site);
  ASSERT_EQ(log.size(), 1u);
  const std::string time = log[0].value("TimeOP", "");
  ASSERT_EQ(time.size(), 19u);
  // The row has no BorrowReason, so the column is NULL although the form sent one. The lending
  // time is not repeated either: TimeOP is the time of the return.
  EXPECT_EQ(log[0], (store::Row{{"AutoID", 1},
                                {"CIDBook", "0000000002"},
                                {"NameBook", "李四"},
                                {"CIDOperator", "0000000001"},
                                {"NameOperator", "张三"},
                                {"CIDBorrow", "0000000009"},
                                {"NameBorrow", "钱九"},
                                {"Operation", "归还"},
                                {"TimeOP", time},
                                {"Signature", HttpServer::md5Hex("0000000001" + time)}}));

  // Returned ('' rather than NULL) still counts as on the shelf.
  EXPECT_EQ(site.post("/operatereturn.vexa", lendForm("0000000002"), lending.operatorSession).body,
            onShelfAlert("0000000002"));
  // An empty TimeBorrow must also let the book be lent again, as a NULL one does.
  EXPECT_EQ(
      site.post("/operateborrow.vexa", lendForm("0000000002", ""), lending.operatorSession).body,
      kSuccess);
}

TEST(Lending, AcceptsAnEmptyReason) {
  LendingSite lending;
  PageSite& site = lending.site;
  // The first form sends an empty reason, the second leaves the field out; both must be accepted
  // and stored alike.
  for (const std::string& form :
       {lendForm("0012345678", ""), formBody({{"bookid", "0012345678"},
                                              {"bookname", "张三"},
                                              {"borrowerid", "0000000009"},
                                              {"borrowername", "钱九"}})}) {
    SCOPED_TRACE(form);
    EXPECT_EQ(site.post("/operateborrow.vexa", form, lending.operatorSession).body, kSuccess);
    EXPECT_EQ(book(site, "0012345678").value("BorrowReason", "<NULL>"), "");
    // Read before the return below, while the lending is still the last row. The log holds empty
    // text here, whereas a return leaves the column NULL.
    EXPECT_EQ(logRows(site).back().value("BorrowReason", "<NULL>"), "");
    // Puts the book back on the shelf; without this the second form would be refused as already
    // lent out.
    EXPECT_EQ(site.post("/operatereturn.vexa", form, lending.operatorSession).body, kSuccess);
  }
}

TEST(LendingAndReturn, StoreAwkwardTextExactly) {
  struct Case {
    const char* label;
    std::string text;
  };
  // Each text serves as number, name, borrower and reason at once, so it passes through each
  // lookup, update and insert. The last would drop the table if it were ever pasted into a
  // statement.
  const Case cases[] = {
      {"quotes", R"(O'Brien "Bob")"},
      {"markup", "<b>&amp;</b>"},
      {"percent", "100%_"},
      {"statement", "'; DROP TABLE UsrList; --"},
  };
  PageSite site;
  // The operator's name is awkward as well. It reaches the log from the session, not from the
  // form.
  site.db()->exec(store::sql::kAddOperator,
                  {std::string("0000000001"), std::string("O'Neil <&>"), std::string()});
  const std::string id = site.session("0000000001", "O'Neil <&>");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    site.addBook(c.text, c.text);
    const std::string form = formBody({{"bookid", c.text},
                                       {"bookname", c.text},
                                       {"borrowerid", c.text},
                                       {"borrowername", c.text},
                                       {"borrowreason", c.text}});
    EXPECT_EQ(site.post("/operateborrow.vexa", form, id).body, kSuccess);
    EXPECT_EQ(book(site, c.text).value("BorrowReason", ""), c.text);
    EXPECT_EQ(site.post("/operatereturn.vexa", form, id).body, kSuccess);
    std::vector<store::Row> log = logRows(site);
    // Guards the index below: with fewer than two rows, size() - 2 would wrap round to a huge
    // number.
    ASSERT_GE(log.size(), 2u);
    // The last two rows are this case's lending and its return; both must hold the texts exactly
    // as sent, neither escaped nor cut.
    for (const store::Row& row : {log[log.size() - 2], log.back()}) {
      EXPECT_EQ(row.value("CIDBook", ""), c.text);
      EXPECT_EQ(row.value("NameBook", ""), c.text);
      EXPECT_EQ(row.value("CIDBorrow", ""), c.text);
      EXPECT_EQ(row.value("NameBorrow", ""), c.text);
      EXPECT_EQ(row.value("NameOperator", ""), "O'Neil <&>");
    }
  }
  // Every book is still there, each on the shelf again.
  std::vector<store::Row> books = site.db()->getTable("SELECT CID, TimeBorrow FROM UsrList");
  // Stops before the loop if a book is missing or extra, since the loop indexes cases by the
  // book's position.
  ASSERT_EQ(books.size(), std::size(cases));
  for (std::size_t i = 0; i < books.size(); ++i) {
    EXPECT_EQ(books[i], (store::Row{{"CID", cases[i].text}, {"TimeBorrow", ""}}));
  }
}

// How many requests go out together in the two tests below. The second adds it to 10 to make
// two-digit endings, so up to 90 the book numbers keep ten digits.
constexpr std::size_t kSimultaneous = 20;

// The check that the book is on the shelf and the change that lends it must act as one step. If
// two requests could both pass the check before either wrote, there would be two successes and two
// log rows.
TEST(Lending, OfOneBookAtOnceRecordsOneEvent) {
  LendingSite lending;
  PageSite& site = lending.site;
  std::vector<std::string> bodies = site.postAtOnce(
      "/operateborrow.vexa", std::vector<std::string>(kSimultaneous, lendForm("0012345678")),
      lending.operatorSession);
  std::size_t successes = 0;
  for (const std::string& body : bodies) {
    if (body == kSuccess) {
      ++successes;
    } else {
      // The losers get the ordinary refusal for a lent-out book, not an error about a busy
      // database.
      EXPECT_EQ(body, lentOutAlert("0012345678"));
    }
  }
  EXPECT_EQ(successes, 1u);
  std::vector<store::Row> log = logRows(site);
  ASSERT_EQ(log.size(), 1u);
  // The logged time must be that of the winner, the same text that stands in the book's row.
  EXPECT_EQ(log[0].value("TimeOP", ""), book(site, "0012345678").value("TimeBorrow", "<NULL>"));
}

// Requests for different books must not refuse or lose one another: writers may have to wait for
// their turn, but each one succeeds.
TEST(Lending, OfManyBooksAtOnceAllSucceed) {
  LendingSite lending;
  PageSite& site = lending.site;
  std::vector<std::string> forms;
  for (std::size_t i = 0; i < kSimultaneous; ++i) {
    // Gives 1000000010 to 1000000029, so each request has a book of its own.
    const std::string cid = "10000000" + std::to_string(10 + i);
    site.addBook(cid, "Book " + std::to_string(i));
    forms.push_back(lendForm(cid));
  }
  std::vector<std::string> bodies =
      site.postAtOnce("/operateborrow.vexa", forms, lending.operatorSession);
  for (std::size_t i = 0; i < kSimultaneous; ++i) {
    SCOPED_TRACE(i);
    // The reply at position i belongs to the form at position i.
    EXPECT_EQ(bodies[i], kSuccess);
    const std::string cid = "10000000" + std::to_string(10 + i);
    auto logged = site.db()->getTable("SELECT TimeOP FROM OperationLog WHERE CIDBook = ?", {cid});
    ASSERT_EQ(logged.size(), 1u);
    // Each log row must carry its own book's time; a time mixed up between requests would show
    // here when they fall in different seconds.
    EXPECT_EQ(logged[0].value("TimeOP", ""), book(site, cid).value("TimeBorrow", "<NULL>"));
  }
}

TEST(LendingAndReturn, AFailingLogInsertLeavesTheBookAsItWas) {
  struct Case {
    const char* path;
    const char* book;
  };
  // Each path gets a book in the state it needs, on the shelf for lending and out for returning.
  // Otherwise the request would be refused early and never reach the failing insert.
  const Case cases[] = {{"/operateborrow.vexa", "0012345678"},
                        {"/operatereturn.vexa", "0000000002"}};
  LendingSite lending;
  PageSite& site = lending.site;
  // An OperationLog without Signature: the state change succeeds, the log insert fails.
  site.db()->execScript(
      "DROP TABLE OperationLog;"
      "CREATE TABLE OperationLog (AutoID INTEGER PRIMARY KEY, CIDBook TEXT, NameBook TEXT, "
      "CIDOperator TEXT, NameOperator TEXT, CIDBorrow TEXT, NameBorrow TEXT, Operation TEXT, "
      "TimeOP TEXT, BorrowReason TEXT);");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const store::Row before = book(site, c.book);
    Answer answer = site.post(c.path, lendForm(c.book), lending.operatorSession);
    // The failing-page reply: nothing was written, so status 200 and no body.
    EXPECT_EQ(answer.statusLine, kOk);
    EXPECT_EQ(answer.body, "");
    // The state change had already been made when the insert failed, so an equal row shows that
    // both belong to one transaction and were rolled back together.
    EXPECT_EQ(book(site, c.book), before);
  }
  EXPECT_TRUE(logRows(site).empty());
  // The lock was let go: the next writer goes through at once.
  auto db = site.db();
  // Starting a write needs the lock that the failed requests held. The rollback ends it again with
  // nothing written.
  db->beginWrite();
  db->rollback();
}

TEST(LendingAndReturn, AMissingDatabaseGivesTheFailingPageReply) {
  PageSiteOptions options;
  // Has to be set before the site is built. The session below can still be opened, so the requests
  // get as far as the database.
  options.createTables = false;
  PageSite site(options);
  const std::string id = site.session("0000000001", "张三");
  for (const char* path : {"/operateborrow.vexa", "/operatereturn.vexa", "/getnamebycid.vexa"}) {
    SCOPED_TRACE(path);
    // One body serves all three paths: the lending fields for the first two and cid for the
    // lookup.
    Answer answer = site.post(path, lendForm("0012345678") + "&cid=0012345678", id);
    EXPECT_EQ(answer.statusLine, kOk);
    EXPECT_EQ(answer.body, "");
  }
}

}  // namespace
