// The undo of a recorded event (undoevent) over HTTP: its guards, that a refusal changes nothing,
// and an undone lending and an undone return followed through the book's state, the log's rows,
// the history page, the report's marks and counts and the CSV. The pages' clock is fixed at
// 2024-03-31 12:00 local time.
#include <gtest/gtest.h>

#include <ctime>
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
namespace sql = store::sql;

// The expected CSV further down spells this id and kBorrower out as literal text, so changing
// either here means changing that text too.
constexpr const char* kBook = "0000000011";
constexpr const char* kBorrower = "0000000021";
// The UTF-8 byte order mark; the exported CSV is expected to begin with these three bytes.
constexpr const char* kBom = "\xEF\xBB\xBF";
// One reply stands for several refusals: an event that is not the newest standing one, an event
// already undone, an undo row, and a `state` that no longer fits the book. A test that wants to
// pin down one of these has to keep the others from applying.
const std::string kStale = errorReply("该记录簿已有新的变化，请刷新页面后再撤销");

// Serves both as the site's clock and as the source of the expected times, so times that the pages
// write can be compared as exact text.
std::time_t fixedNow() { return testing_support::localNoon(2024, 3, 31); }

bool contains(const std::string& body, const std::string& part) {
  return body.find(part) != std::string::npos;
}

// The search resumes one byte after the start of the last match, so overlapping matches count:
// "aa" is found twice in "aaa". `part` should not be empty, since an empty one matches at every
// position and at the end.
std::size_t occurrences(const std::string& body, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = body.find(part); at != std::string::npos; at = body.find(part, at + 1)) {
    ++found;
  }
  return found;
}

// Repeats whole characters, not bytes: 101 times 错 is 303 bytes of UTF-8. The length limit on a
// reason can thus be tested as one on characters, with 100 of them (300 bytes) accepted and 101
// refused. Zero `times` gives an empty string.
std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// Book kBook (张三) with the report tools on, an operator (王五) and the administrator.
struct UndoSite {
  // The options have to be complete when `site` is constructed, hence the lambda in the
  // initializer list. Both sessions are made by member initializers, before this body runs; the
  // operator's row and the book follow here, still ahead of the first request of a test.
  UndoSite()
      : site([] {
          PageSiteOptions options;
          options.now = fixedNow();
          options.reportsSetting = true;
          return options;
        }()) {
    site.db()->exec(sql::kAddOperator,
                    {std::string("0000000001"), std::string("王五"), std::string()});
    site.addBook(kBook, "张三");
  }

  // A lending to 钱九 at `time`, as the desk records it.
  void lend(const std::string& time, const std::string& reason) {
    // Writes straight to the database, without the desk's page. The book's row and the log's row
    // get the same time and reason; that time is then the `state` an undo must send, and an undone
    // return has to bring both values back. In a fresh site the first event recorded gets AutoID
    // 1, which the tests use as its id.
    auto db = site.db();
    db->exec(sql::kLendOut, {time, reason, std::string(kBook)});
    db->exec(sql::kLogLending,
             {std::string(kBook), std::string("张三"), std::string("0000000001"),
              std::string("王五"), std::string(kBorrower), std::string("钱九"),
              std::string(sql::kOperationLend), time, reason, std::string("SIG")});
  }

  // The counterpart of lend(): the book goes back on the shelf and the log gets a row without a
  // reason. After it the state an undo must send is the empty string, not the time of the return.
  void giveBack(const std::string& time) {
    auto db = site.db();
    db->exec(sql::kTakeBack, {std::string(kBook)});
    db->exec(sql::kLogReturn, {std::string(kBook), std::string("张三"), std::string("0000000001"),
                               std::string("王五"), std::string(kBorrower), std::string("钱九"),
                               std::string(sql::kOperationReturn), time, std::string("SIG")});
  }

  // `state` is the borrow time the caller believes the book to have, "" for a book on the shelf.
  // `id` is text, as the form sends it.
  Answer undo(const std::string& id, const std::string& state, const std::string& reason,
              const std::string& session) {
    return site.post("/undoevent.vexa",
                     formBody({{"id", id}, {"state", state}, {"reason", reason}}), session);
  }

  // Every row of the log and of the book list, as text: what a refusal must leave as it was.
  std::string everything() {
    // Whole rows in AutoID order make the text the same for the same data, so comparing two
    // results shows an added, removed or altered row in either table.
    std::string text;
    auto db = site.db();
    for (const auto* table :
         {"SELECT * FROM OperationLog ORDER BY AutoID", "SELECT * FROM UsrList ORDER BY AutoID"}) {
      for (const store::Row& row : db->getTable(table)) text += row.dump() + "\n";
    }
    return text;
  }

  // The book's TimeBorrow and BorrowReason.
  std::pair<std::string, std::string> bookState() {
    // The book must be in UsrList, as the constructor sees to: the row is read without asking
    // whether the query found one.
    const std::optional<store::Row> row = site.db()->stepQuery(
        "SELECT TimeBorrow, BorrowReason FROM UsrList WHERE CID = ?", {std::string(kBook)});
    return {row->value("TimeBorrow", std::string("<null>")),
            row->value("BorrowReason", std::string("<null>"))};
  }

  // Must stay declared ahead of the two sessions, whose initializers call it; members are
  // initialized in the order of their declaration.
  PageSite site;
  std::string admin = site.adminSession();
  std::string operatorSession = site.session("0000000001", "王五");
};

// The lending is event 1 and the return event 2, so the valid undo is of event 2 with an empty
// state.
TEST(UndoEvent, RefusalsChangeNothing) {
  UndoSite s;
  s.lend("2024-03-10 09:00:00", "复训");
  s.giveBack("2024-03-11 10:00:00");
  // Taken once and compared after each case, so a case that does change something also fails those
  // after it.
  const std::string before = s.everything();
  struct Case {
    const char* what;
    const char* method;
    std::string session;
    std::string id, state, reason;
    const char* status;
    std::string body;  // "" : not checked (the 405 page)
  };
  // Each case departs in one respect from a request that would succeed: event 2, empty state, the
  // administrator, a reason. In "the book changed since", the state is the time of the return,
  // while a returned book has no borrow time. Only a wrong method is refused by HTTP status; the
  // other refusals come as JSON with 200.
  const Case cases[] = {
      {"GET", "GET", s.admin, "2", "", "登记错了", "HTTP/1.1 405 Method Not Allowed", ""},
      {"PUT", "PUT", s.admin, "2", "", "登记错了", "HTTP/1.1 405 Method Not Allowed", ""},
      {"nobody signed in", "POST", "", "2", "", "登记错了", kOk, kTimeout},
      {"an operator", "POST", s.operatorSession, "2", "", "登记错了", kOk,
       errorReply("只有管理员和主管可以撤销记录")},
      {"no reason", "POST", s.admin, "2", "", "", kOk, errorReply("请填写撤销原因")},
      {"blanks for a reason", "POST", s.admin, "2", "", "  \t ", kOk, errorReply("请填写撤销原因")},
      {"101 characters", "POST", s.admin, "2", "", repeated("错", 101), kOk,
       errorReply("撤销原因不能超过100个字符")},
      {"an older event", "POST", s.admin, "1", "", "登记错了", kOk, kStale},
      {"the book changed since", "POST", s.admin, "2", "2024-03-11 10:00:00", "登记错了", kOk,
       kStale},
      {"no such event", "POST", s.admin, "9", "", "登记错了", kOk,
       errorReply("没有找到记录号为 9 的记录")},
      {"no number", "POST", s.admin, "x", "", "登记错了", kOk,
       errorReply("没有找到记录号为 x 的记录")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Sent with raw() because undo() can only POST, and two cases need another method.
    const Answer answer = testing_support::parseAnswer(
        s.site.raw(c.method, "/undoevent.vexa", c.session,
                   formBody({{"id", c.id}, {"state", c.state}, {"reason", c.reason}})));
    EXPECT_EQ(answer.statusLine, c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(answer.header("Content-Type"), kJson);
      EXPECT_EQ(answer.body, c.body);
    } else {
      // The 405 has to name the method that the URL does take.
      EXPECT_EQ(answer.header("Allow"), "POST");
    }
    EXPECT_EQ(s.everything(), before);
  }
  // The same request with what was refused put right is recorded: the refusals were the cases'.
  EXPECT_EQ(s.undo("2", "", repeated("错", 100), s.admin).body, kSuccess);
}

TEST(UndoEvent, AnUndoneLendingPutsTheBookOnTheShelfAndStaysInTheLog) {
  UndoSite s;
  s.lend("2024-03-10 09:00:00", "复训");
  // Kept to show later that the undo adds a row and leaves the lending's own row untouched.
  const std::string lendingRow =
      s.site.db()->getTable("SELECT * FROM OperationLog WHERE AutoID = 1")[0].dump();

  // Shows that the lending counts before the undo; without this, the 0 expected at the end would
  // prove nothing.
  EXPECT_TRUE(contains(s.site.get("/operationlog.vexa", s.admin).body,
                       "借出 <b class=\"figure-lendings\">1</b> 次"));
  // The blanks around the reason are deliberate: the row expected below holds it without them.
  ASSERT_EQ(s.undo("1", "2024-03-10 09:00:00", " 登记错了书 ", s.admin).body, kSuccess);
  EXPECT_EQ(s.bookState(), std::make_pair(std::string(), std::string()));
  const auto rows = s.site.db()->getTable("SELECT * FROM OperationLog ORDER BY AutoID");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].dump(), lendingRow);
  const std::string now = HttpServer::formatLocalDateTime(fixedNow());
  // The whole row is compared, so a column added to OperationLog has to be added here. The book
  // and borrower come from the undone event, the operator from the session, and the signature is
  // the MD5 of the operator's id followed by the time.
  const store::Row undoRow = {{"AutoID", 2},
                              {"CIDBook", kBook},
                              {"NameBook", "张三"},
                              {"CIDOperator", "Admin"},
                              {"NameOperator", "管理员"},
                              {"CIDBorrow", kBorrower},
                              {"NameBorrow", "钱九"},
                              {"Operation", "撤销"},
                              {"TimeOP", now},
                              {"BorrowReason", "登记错了书"},
                              {"Signature", HttpServer::md5Hex("Admin" + now)},
                              {"UndoOf", 1}};
  EXPECT_EQ(rows[1], undoRow);

  // Neither the undo row nor the undone event can be undone; nothing is left to undo.
  for (const char* id : {"1", "2"}) {
    SCOPED_TRACE(id);
    // The empty state is the right one for a book on the shelf, so the refusal can only be due to
    // the event itself.
    EXPECT_EQ(s.undo(id, "", "再撤一次", s.admin).body, kStale);
  }
  // The desk lends the book again: its state follows from the log.
  const Answer lent = s.site.post("/operateborrow.vexa",
                                  formBody({{"bookid", kBook},
                                            {"bookname", "张三"},
                                            {"borrowerid", kBorrower},
                                            {"borrowername", "钱九"},
                                            {"borrowreason", "复训"}}),
                                  s.operatorSession);
  // This lending becomes event 3, which the report is searched for below; the two refused undos
  // must not have added rows before it.
  EXPECT_EQ(lent.body, kSuccess);

  // The report: the lending struck and marked, the undo naming it, no lending counted.
  const std::string report = s.site.get("/operationlog.vexa", s.admin).body;
  EXPECT_TRUE(contains(report, "<tr class=\"undone\"><td>1</td><td>2024-03-10 09:00:00</td>"));
  EXPECT_TRUE(contains(report, "<td>借出<span class=\"undone-note\">（已撤销）</span></td>"));
  EXPECT_TRUE(contains(report, "<tr><td>2</td><td>" + now + "</td>"));
  EXPECT_TRUE(contains(report, "<td>撤销（记录号 1）</td>"));
  EXPECT_TRUE(contains(report, "<tr><td>3</td>"));
  // The undo's own row is not struck, only the event it names.
  EXPECT_EQ(occurrences(report, "class=\"undone\""), 1u);
  // Expected at 0 although event 3 lends the book again, while figure-lent is 1: the two figures
  // do not measure the same thing.
  EXPECT_TRUE(contains(report, "借出 <b class=\"figure-lendings\">0</b> 次"));
  EXPECT_TRUE(contains(report, "<b class=\"figure-lent\">1</b>"));
}

TEST(UndoEvent, AnUndoneReturnLendsTheBookAgainAndTheLendingBeforeItMayBeUndoneNext) {
  UndoSite s;
  s.lend("2024-03-10 09:00:00", "复训");
  s.giveBack("2024-03-11 10:00:00");
  const std::string now = HttpServer::formatLocalDateTime(fixedNow());

  // The book is on the shelf after its return, so the state sent is empty.
  ASSERT_EQ(s.undo("2", "", "不是这本", s.admin).body, kSuccess);
  // Out again to the same borrower since the same time, for the same reason.
  EXPECT_EQ(s.bookState(), std::make_pair(std::string("2024-03-10 09:00:00"), std::string("复训")));
  std::string report = s.site.get("/operationlog.vexa", s.admin).body;
  EXPECT_TRUE(contains(report, "<tr class=\"undone\"><td>2</td>"));
  EXPECT_TRUE(contains(report, "<td>撤销（记录号 2）</td>"));
  EXPECT_TRUE(contains(report, "借出 <b class=\"figure-lendings\">1</b> 次"));
  EXPECT_TRUE(contains(report, "归还 <b class=\"figure-returns\">0</b> 次"));
  // The chart: the lending's bar stays, the return's is gone.
  EXPECT_TRUE(contains(report, "data-day=\"2024-03-10\" data-count=\"1\""));
  // Rules out only a bar of one return on that day; the day itself may still be in the chart.
  EXPECT_FALSE(contains(report, "data-day=\"2024-03-11\" data-count=\"1\""));

  // The lending is now the newest standing event; the page sends the state it showed.
  EXPECT_EQ(s.undo("2", "2024-03-10 09:00:00", "又一次", s.admin).body, kStale);
  // The same event is refused as stale while the return after it stands. With the return undone it
  // is the newest standing one, and the state to send is the restored borrow time.
  ASSERT_EQ(s.undo("1", "2024-03-10 09:00:00", "整条作废", s.admin).body, kSuccess);
  EXPECT_EQ(s.bookState(), std::make_pair(std::string(), std::string()));
  report = s.site.get("/operationlog.vexa", s.admin).body;
  EXPECT_EQ(occurrences(report, "<tr class=\"undone\">"), 2u);
  EXPECT_TRUE(contains(report, "借出 <b class=\"figure-lendings\">0</b> 次"));
  EXPECT_TRUE(contains(report, "<b class=\"figure-lent\">0</b>"));
  // Holds for the whole page: neither the lending's day nor the return's may keep a bar.
  EXPECT_FALSE(contains(report, "data-count=\"1\""));

  const Answer csv = s.site.get("/operationlog.vexa?format=csv", s.admin);
  // Compared byte for byte: newest first, every field quoted, each line ended by CRLF. Rows 4 and
  // 3 share one time because the clock is fixed. The last two columns complement each other: an
  // undo names the event it undid (4 names 1, 3 names 2), and the undone events carry 是.
  EXPECT_EQ(csv.body,
            std::string(kBom) +
                "\"记录号\",\"操作时间\",\"记录簿编号\",\"记录簿\",\"事件\",\"经手人员工号\","
                "\"经手人\",\"借出人员工号\",\"借出人\",\"借出事由\",\"撤销记录号\",\"已撤销\"\r\n"
                "\"4\",\"" +
                now +
                "\",\"0000000011\",\"张三\",\"撤销\",\"Admin\",\"管理员\",\"0000000021\","
                "\"钱九\",\"整条作废\",\"1\",\"\"\r\n"
                "\"3\",\"" +
                now +
                "\",\"0000000011\",\"张三\",\"撤销\",\"Admin\",\"管理员\",\"0000000021\","
                "\"钱九\",\"不是这本\",\"2\",\"\"\r\n"
                "\"2\",\"2024-03-11 10:00:00\",\"0000000011\",\"张三\",\"归还\",\"0000000001\","
                "\"王五\",\"0000000021\",\"钱九\",\"\",\"\",\"是\"\r\n"
                "\"1\",\"2024-03-10 09:00:00\",\"0000000011\",\"张三\",\"借出\",\"0000000001\","
                "\"王五\",\"0000000021\",\"钱九\",\"复训\",\"\",\"是\"\r\n");
}

TEST(UndoEvent, TheHistoryOffersTheNewestStandingEventToTheAdministratorAlone) {
  UndoSite s;
  s.lend("2024-03-10 09:00:00", "复训");
  s.giveBack("2024-03-11 10:00:00");
  const std::string target = std::string("/viewdetail.vexa?cid=") + kBook;
  // Stops just before the id, so that it counts the buttons of all events and, with an id
  // appended, finds the one for a given event.
  const std::string button =
      "<button type=\"button\" class=\"button button-little undo-event\" data-id=\"";

  std::string page = s.site.get(target, s.admin).body;
  EXPECT_EQ(occurrences(page, button), 1u);
  EXPECT_TRUE(contains(page, button + "2\" data-state=\"\" data-event=\"2024-03-11 10:00:00 "
                                      "归还（借出人 钱九）\">撤销</button>"));
  EXPECT_TRUE(contains(page, "<script src=\"js/undo.js\"></script>"));
  const std::string operatorPage = s.site.get(target, s.operatorSession).body;
  // The bare word also matches the script's name and the "undone" marks, so this check has to come
  // before the first undo, while no row carries such a mark.
  EXPECT_FALSE(contains(operatorPage, "undo"));

  ASSERT_EQ(s.undo("2", "", "不是这本", s.admin).body, kSuccess);
  page = s.site.get(target, s.admin).body;
  EXPECT_EQ(occurrences(page, button), 1u);
  // The button has moved from the return to the lending, and its state is now the restored borrow
  // time instead of the empty one.
  EXPECT_TRUE(contains(page, button + "1\" data-state=\"2024-03-10 09:00:00\""));
  // The history names the kind of event undone, where the report gives its number.
  EXPECT_TRUE(contains(page, "<td data-title=\"事件\">撤销归还</td>"));
  EXPECT_TRUE(contains(page,
                       "<td data-title=\"事件\">归还<span class=\"undone-note\">（已撤销）"
                       "</span></td>"));
  EXPECT_EQ(occurrences(page, "<tr class=\"undone\">"), 1u);

  ASSERT_EQ(s.undo("1", "2024-03-10 09:00:00", "整条作废", s.admin).body, kSuccess);
  page = s.site.get(target, s.admin).body;
  EXPECT_EQ(occurrences(page, button), 0u);
  // With nothing left to undo, the script is left out along with the button.
  EXPECT_FALSE(contains(page, "undo.js"));
  EXPECT_EQ(occurrences(page, "<tr class=\"undone\">"), 2u);
}

TEST(UndoEvent, OfTwoUndosAtOnceOneIsRecorded) {
  UndoSite s;
  s.lend("2024-03-10 09:00:00", "复训");
  const std::string form =
      formBody({{"id", "1"}, {"state", "2024-03-10 09:00:00"}, {"reason", "登记错了"}});
  // All three requests carry a state that is right when they are sent; the first to be recorded
  // makes it wrong for the others.
  const std::vector<std::string> bodies =
      s.site.postAtOnce("/undoevent.vexa", {form, form, form}, s.admin);
  int recorded = 0;
  for (const std::string& body : bodies) {
    if (body == kSuccess) {
      ++recorded;
    } else {
      // A loser of the race must get the ordinary stale reply, not some other error.
      EXPECT_EQ(body, kStale);
    }
  }
  EXPECT_EQ(recorded, 1);
  // Asks the log as well, since the replies alone would not show a second row recorded for the
  // same event.
  EXPECT_EQ(s.site.db()->getTable("SELECT AutoID FROM OperationLog WHERE UndoOf = 1").size(), 1u);
}

}  // namespace
