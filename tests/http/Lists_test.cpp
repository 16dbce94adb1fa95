// The record-book list, a book's history and the operation log report, over HTTP against a
// temporary home: guards, paging, search, ordering, escaping and the failing-page reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ListCells.h"
#include "PageSite.h"
#include "store/Statements.h"

namespace {

using testing_support::Answer;
using testing_support::cellTexts;
using testing_support::kFound;
using testing_support::kHtml;
using testing_support::kOk;
using testing_support::PageSite;
using testing_support::PageSiteOptions;

// The tests compare the button group as one whole string, so attribute order and spacing count
// here. A side with no page to go to is a disabled button, and a side with one is a link from
// previousLink or nextLink.
const std::string kNoPrevious =
    R"(<button type="button" class="button" disabled="disabled">上一页</button>)";
const std::string kNoNext =
    R"(<button type="button" class="button" disabled="disabled">下一页</button>)";

// The href is placed in the markup untouched, so a caller writes it already escaped: a link with
// two parameters is passed with &amp; between them, as in
// viewdetail.vexa?cid=0012345678&amp;page=2.
std::string previousLink(const std::string& href) {
  return R"(<a class="button" href=")" + href + R"(">上一页</a>)";
}
std::string nextLink(const std::string& href) {
  return R"(<a class="button" href=")" + href + R"(">下一页</a>)";
}
// Takes the numbers as given, even when the page exceeds the total: label(1, 0) is what an empty
// list shows when page=0 is asked for.
std::string label(int page, int total) {
  return "<span class=\"button\">第" + std::to_string(page) + "页/共" + std::to_string(total) +
         "页</span>";
}

// The page buttons as the foot shows them: the markup between the button group's tags.
std::string buttonsOf(const std::string& body) {
  constexpr std::string_view kOpen = R"(<div class="button-group">)";
  const std::size_t begin = body.find(kOpen);
  // A missing group gets a text of its own because an empty string is a valid result: a list that
  // fits on one page has the group with nothing in it, and the tests expect "" there.
  if (begin == std::string::npos) return "<no button group>";
  const std::size_t from = begin + kOpen.size();
  // The cut ends at the first closing div, so the buttons must not contain a div themselves.
  // Without a closing tag the subtraction gives a huge length, which substr clamps to the end of
  // the body.
  std::string inside = body.substr(from, body.find("</div>", from) - from);
  // At most one trailing newline is dropped; other whitespace stays and would make a comparison
  // fail.
  if (!inside.empty() && inside.back() == '\n') inside.pop_back();
  return inside;
}

// The first cell of each report row (the entry's number), top to bottom.
std::vector<std::string> entryNumbers(const std::string& body) {
  std::vector<std::string> numbers;
  for (std::size_t at = body.find("<tr><td>"); at != std::string::npos;
       at = body.find("<tr><td>", at)) {
    // Eight is the length of "<tr><td>". Stepping past it makes the next search start inside this
    // row, so the loop moves on. A row whose tags carry attributes is not found.
    at += 8;
    numbers.push_back(body.substr(at, body.find("</td>", at) - at));
  }
  return numbers;
}

bool contains(const std::string& body, const std::string& part) {
  return body.find(part) != std::string::npos;
}

// Numbers run from 1000000001 and names get the same counter, so addBooks(site, 16, "张&三") ends
// with 1000000016 and 张&三16. The numbering starts anew at each call, so a second call on the same
// site repeats book numbers.
void addBooks(PageSite& site, int count, const std::string& name = "张三") {
  auto db = site.db();
  db->beginWrite();
  for (int i = 1; i <= count; ++i) {
    db->exec(store::sql::kAddBook, {std::to_string(1000000000 + i), std::string("rid"),
                                    name + std::to_string(i), std::string("mobile")});
  }
  db->commit();
}

// `count` events of book `cid`, the i-th at 2024-01-01 + i minutes, lendings and returns in turn.
void addEvents(PageSite& site, int count, const std::string& cid = "0012345678") {
  auto db = site.db();
  db->beginWrite();
  for (int i = 1; i <= count; ++i) {
    // Padding keeps the times at equal width, so that their text order is their time order. Event
    // 21 gets 00:21:00 and event 95 gets 01:35:00. The hour is i / 60, so a count of 1440 or more
    // would leave the day's valid hours.
    const auto twoDigits = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    const std::string time = "2024-01-01 " + twoDigits(i / 60) + ":" + twoDigits(i % 60) + ":00";
    // Odd events are lendings and carry a reason that ends in their number; even ones are returns,
    // whose statement takes no reason. Tests count on this: event 31 shows 事由31 and event 30 an
    // empty reason.
    if (i % 2 == 1) {
      db->exec(
          store::sql::kLogLending,
          {cid, std::string("张三"), std::string("0000000001"), std::string("王五"),
           std::string("0000000009"), std::string("钱九"), std::string(store::sql::kOperationLend),
           time, "事由" + std::to_string(i), std::string("SIG")});
    } else {
      db->exec(store::sql::kLogReturn,
               {cid, std::string("张三"), std::string("0000000001"), std::string("王五"),
                std::string("0000000009"), std::string("钱九"),
                std::string(store::sql::kOperationReturn), time, std::string("SIG")});
    }
  }
  db->commit();
}

// The common start of the tests: a site with one operator in its table, plus a session for that
// operator and one for the administrator.
struct ListSite {
  // This body runs after the members below are initialised, so the operator's session is made
  // before the operator's row is stored. The row is in place before a test sends its first
  // request.
  ListSite() {
    site.db()->exec(store::sql::kAddOperator,
                    {std::string("0000000001"), std::string("王五"), std::string()});
  }

  // Must stay the first member: members are initialised in declaration order, and both sessions
  // are made through the site.
  PageSite site;
  std::string operatorSession = site.session("0000000001", "王五");
  std::string adminSession = site.adminSession();

  // Requests go out as the operator; a test that needs the administrator or no session at all
  // calls site.get itself.
  Answer get(const std::string& target) { return site.get(target, operatorSession); }
};

// ---- Guards ----

TEST(ListPages, SendNobodyToLoginAndServeTheAdministratorToo) {
  struct Case {
    const char* target;
    const char* adminSees;  // what the administrator's page holds
  };
  // The third target has no cid. It must still redirect without a session, which shows that the
  // login check comes before the check of the parameters.
  const Case cases[] = {
      {"/viewbooks.vexa", R"(<li class="active"><a href="viewbooks.vexa">借阅情况</a></li>)"},
      {"/viewdetail.vexa?cid=0012345678", "<title>记录簿借还明细 - 记录簿借还系统</title>"},
      {"/viewdetail.vexa", "记录簿ID不能为空"},
      {"/operationlog.vexa", "<title>记录簿借还明细 - 记录簿借还系统</title>"},
  };
  ListSite lists;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Answer nobody = lists.site.get(c.target);
    EXPECT_EQ(nobody.statusLine, kFound);
    EXPECT_EQ(nobody.header("Location"), "http://test/login.vexa");
    // Carrying a session is not enough: one made with an empty operator number is sent to the
    // login page just like a request without a session.
    Answer expired = lists.site.get(c.target, lists.site.session(""));
    EXPECT_EQ(expired.header("Location"), "http://test/login.vexa");

    Answer admin = lists.site.get(c.target, lists.adminSession);
    EXPECT_EQ(admin.statusLine, kOk);
    EXPECT_TRUE(contains(admin.body, c.adminSees));
    Answer operatorAnswer = lists.get(c.target);
    EXPECT_EQ(operatorAnswer.statusLine, kOk);
    EXPECT_EQ(operatorAnswer.header("Content-Type"), kHtml);
  }
}

// ---- viewbooks ----

TEST(ViewBooks, ThirtyOneBooksGiveThreePagesWithTheirButtons) {
  struct Case {
    const char* query;
    std::size_t rows;
    std::string buttons;
    std::string label;
  };
  // 31 books at 15 a page make pages of 15, 15 and 1. The page number is rounded and then brought
  // into range: 2.5 becomes 3, 9 falls back to 3, and 0 and -2 rise to 1. An empty value counts as
  // page 1. Links are built from the resulting page, so ?page=9 links back to page 2, not 8.
  const Case cases[] = {
      {"", 15, kNoPrevious + nextLink("viewbooks.vexa?page=2"), label(1, 3)},
      {"?page=2", 15, previousLink("viewbooks.vexa?page=1") + nextLink("viewbooks.vexa?page=3"),
       label(2, 3)},
      {"?page=3", 1, previousLink("viewbooks.vexa?page=2") + kNoNext, label(3, 3)},
      {"?page=0", 15, kNoPrevious + nextLink("viewbooks.vexa?page=2"), label(1, 3)},
      {"?page=-2", 15, kNoPrevious + nextLink("viewbooks.vexa?page=2"), label(1, 3)},
      {"?page=9", 1, previousLink("viewbooks.vexa?page=2") + kNoNext, label(3, 3)},
      {"?page=2.5", 1, previousLink("viewbooks.vexa?page=2") + kNoNext, label(3, 3)},
      {"?page=", 15, kNoPrevious + nextLink("viewbooks.vexa?page=2"), label(1, 3)},
  };
  ListSite lists;
  addBooks(lists.site, 31);
  std::vector<std::string> seen;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Answer answer = lists.get(std::string("/viewbooks.vexa") + c.query);
    ASSERT_EQ(answer.statusLine, kOk);
    const std::vector<std::string> cids = cellTexts(answer.body, "记录簿编号");
    EXPECT_EQ(cids.size(), c.rows);
    EXPECT_EQ(cellTexts(answer.body, "借还纪录").size(), c.rows);
    EXPECT_EQ(buttonsOf(answer.body), c.buttons);
    EXPECT_TRUE(contains(answer.body, c.label));
    // Pages 1, 2 and 3 are gathered once each; the other cases show the same pages again and would
    // bring duplicates. The string_view makes this a comparison of text, where two char pointers
    // would be compared by address.
    if (c.query == std::string_view("") || c.query == std::string_view("?page=2") ||
        c.query == std::string_view("?page=3")) {
      seen.insert(seen.end(), cids.begin(), cids.end());
    }
  }
  // The three pages show every book once.
  std::sort(seen.begin(), seen.end());
  // std::unique finds only neighbouring duplicates, hence the sort before it. It returns the end
  // when there are none, and 31 distinct numbers then account for all the books added.
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(seen.size(), 31u);
}

// An empty list has two labels: page 0 of 0 when no page is asked for, and page 1 of 0 for page=0,
// which is raised to 1 although there is no page. Both show the two disabled buttons.
TEST(ViewBooks, FifteenBooksAndNoBooksShowTheirSinglePage) {
  ListSite lists;
  Answer empty = lists.get("/viewbooks.vexa");
  EXPECT_EQ(buttonsOf(empty.body), kNoPrevious + kNoNext);
  EXPECT_TRUE(contains(empty.body, label(0, 0)));
  EXPECT_TRUE(cellTexts(empty.body, "姓名").empty());
  Answer zero = lists.get("/viewbooks.vexa?page=0");
  EXPECT_EQ(buttonsOf(zero.body), kNoPrevious + kNoNext);
  EXPECT_TRUE(contains(zero.body, label(1, 0)));

  // Fifteen books fill one page exactly, the boundary at which a wrong page count would offer a
  // second, empty page. Here the button group is present but empty, unlike the two disabled
  // buttons of the empty list.
  addBooks(lists.site, 15);
  Answer one = lists.get("/viewbooks.vexa");
  EXPECT_EQ(buttonsOf(one.body), "");
  EXPECT_TRUE(contains(one.body, label(1, 1)));
  EXPECT_EQ(cellTexts(one.body, "姓名").size(), 15u);
}

TEST(ViewBooks, ShowsTheNavigationAndEachCellWithItsStandIn) {
  ListSite lists;
  lists.site.addBook("0012345678", "<b>张&三</b>");
  lists.site.addBook("0000000002", "");
  lists.site.db()->exec(
      "UPDATE UsrList SET TimeBorrow = '2024-03-05 14:02:11', BorrowReason = '\"补充\"训练' "
      "WHERE CID = '0012345678'");
  // An emptied time is the state of a returned book, whereas the third book below is never lent.
  // Both show 未借出, but the returned one sorts first, and the expected cell orders below depend on
  // that.
  lists.site.db()->exec("UPDATE UsrList SET TimeBorrow = '', BorrowReason = '' WHERE CID = ?",
                        {std::string("0000000002")});
  lists.site.addBook("a b&c/d", "李四");  // a number that needs encoding in the history link
  Answer answer = lists.get("/viewbooks.vexa");
  const std::string& body = answer.body;
  EXPECT_TRUE(contains(body, "<title>记录簿借出记录 - 记录簿借还系统</title>"));
  EXPECT_TRUE(contains(body, R"(<li><a href="operate.vexa">借还操作</a></li>)"));
  EXPECT_TRUE(contains(body, R"(<li class="active"><a href="viewbooks.vexa">记录查看</a></li>)"));
  EXPECT_TRUE(contains(
      body,
      R"(<a class="button border-blue" href="operationlog.vexa" target="_blank">报表打印</a>)"));
  // RB_BUILD_YEAR is a string literal macro, joined with its neighbours at compile time, so the
  // expected year follows the build.
  EXPECT_TRUE(contains(body, "记录簿借还系统 " RB_BUILD_YEAR "&nbsp;|&nbsp;"));
  EXPECT_FALSE(contains(body, "div_login"));
  EXPECT_EQ(cellTexts(body, "姓名"),
            (std::vector<std::string>{"&lt;b&gt;张&amp;三&lt;/b&gt;", "&nbsp;", "李四"}));
  EXPECT_EQ(cellTexts(body, "记录簿编号"),
            (std::vector<std::string>{"0012345678", "0000000002", "a b&amp;c/d"}));
  EXPECT_EQ(cellTexts(body, "借出时间"),
            (std::vector<std::string>{"2024-03-05 14:02:11", "未借出", "未借出"}));
  EXPECT_EQ(cellTexts(body, "借出事由"),
            (std::vector<std::string>{"&quot;补充&quot;训练", "&nbsp;", "&nbsp;"}));
  // The number is encoded differently by place: its own cell above shows a b&amp;c/d, escaped for
  // HTML, while the link needs percent-encoding, where the space becomes %20, & becomes %26 and /
  // becomes %2F. An unencoded & would end the cid parameter after "a b".
  EXPECT_EQ(
      cellTexts(body, "借还纪录"),
      (std::vector<std::string>{
          R"(<a class="button button-little" href="viewdetail.vexa?cid=0012345678" target="_blank">借还纪录</a>)",
          R"(<a class="button button-little" href="viewdetail.vexa?cid=0000000002" target="_blank">借还纪录</a>)",
          R"(<a class="button button-little" href="viewdetail.vexa?cid=a%20b%26c%2Fd" target="_blank">借还纪录</a>)"}));
}

TEST(ViewBooks, AKeywordWithChineseAndAmpersandSurvivesInTheBoxAndTheLinks) {
  ListSite lists;
  addBooks(lists.site, 16, "张&三");
  addBooks(lists.site, 3, "李四");  // same numbers, other names: not matched
  // The UTF-8 bytes of 张&三, with %26 for the ampersand. The box shows the keyword with &amp;,
  // while the links keep %26 inside it and use &amp; only as the separator before page.
  const std::string encoded = "%E5%BC%A0%26%E4%B8%89";
  for (const std::string& target :
       {"/viewbooks.vexa?keywords=" + encoded, "/viewbooks.vexa?keywords=" + encoded + "&page=1"}) {
    SCOPED_TRACE(target);
    Answer answer = lists.get(target);
    EXPECT_TRUE(contains(
        answer.body,
        R"(name="keywords" aria-label="姓名/员工号" placeholder="姓名/员工号" value="张&amp;三">)"));
    EXPECT_EQ(buttonsOf(answer.body),
              kNoPrevious + nextLink("viewbooks.vexa?keywords=" + encoded + "&amp;page=2"));
    EXPECT_TRUE(contains(answer.body, label(1, 2)));
  }
  // The same keyword in a form body, and a page link followed.
  Answer posted =
      lists.site.post("/viewbooks.vexa", "keywords=" + encoded + "&page=2", lists.operatorSession);
  EXPECT_EQ(buttonsOf(posted.body),
            previousLink("viewbooks.vexa?keywords=" + encoded + "&amp;page=1") + kNoNext);
  EXPECT_EQ(cellTexts(posted.body, "姓名").size(), 1u);
  // A keyword that matches nothing.
  Answer none = lists.get("/viewbooks.vexa?keywords=%E8%B5%B5");
  EXPECT_TRUE(cellTexts(none.body, "姓名").empty());
  EXPECT_EQ(buttonsOf(none.body), kNoPrevious + kNoNext);
  EXPECT_TRUE(contains(none.body, label(0, 0)));
}

TEST(ViewBooks, SearchKeepsLikeWildcardsAndIgnoresAsciiCase) {
  struct Case {
    const char* keyword;  // percent-encoded
    std::vector<std::string> names;
  };
  // The keyword may match anywhere in the name, and % and _ in it act as LIKE wildcards. After
  // decoding, a%c also finds a-long-c, whereas a_c allows exactly one character between and leaves
  // it out. A lone % finds all seven. The apostrophe from %27 must be matched as text and not
  // break the query.
  const Case cases[] = {
      {"abc", {"xABCx", "abc", "aBc"}},
      {"ABC", {"xABCx", "abc", "aBc"}},
      {"a%25c", {"xABCx", "abc", "aBc", "a-long-c", "a%c"}},
      {"a_c", {"xABCx", "abc", "aBc", "a%c"}},
      {"%25", {"xABCx", "abc", "aBc", "a-long-c", "a%c", "O'Brien", "张三"}},
      {"%27", {"O'Brien"}},
      {"0042", {"张三"}},  // the number matches too
      {"%E5%BC%A0", {"张三"}},
  };
  ListSite lists;
  const char* names[] = {"张三", "O'Brien", "a%c", "a-long-c", "aBc", "abc", "xABCx"};
  int n = 0;
  // The numbers run from 100000 to 100006 and none contains 0042. The update below gives 张三 a
  // number that does, so that keyword can match by number only.
  for (const char* name : names) lists.site.addBook("10000" + std::to_string(n++), name);
  lists.site.db()->exec("UPDATE UsrList SET CID = '0042000000' WHERE Name = '张三'");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword);
    Answer answer = lists.get(std::string("/viewbooks.vexa?keywords=") + c.keyword);
    std::vector<std::string> shown = cellTexts(answer.body, "姓名");
    // Cells hold escaped text. Of these names only O'Brien has a character that is escaped, so
    // undoing that one is enough; a new name with & or < would need the same.
    for (std::string& name : shown) {
      if (name == "O&apos;Brien") name = "O'Brien";
    }
    // All are on the shelf, so they tie on the order: compare as sets.
    std::vector<std::string> expected = c.names;
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
  }
}

// The books are added in an order unlike the expected one, so that insertion order cannot pass for
// the sort by lending time.
TEST(ViewBooks, ListsLentBooksNewestFirstThenReturnedThenNeverLent) {
  ListSite lists;
  lists.site.addBook("never1", "a");
  lists.site.addBook("returned", "b");
  lists.site.addBook("old", "c");
  lists.site.addBook("never2", "d");
  lists.site.addBook("new", "e");
  lists.site.addBook("middle", "f");
  auto db = lists.site.db();
  db->exec(store::sql::kLendOut,
           {std::string("2024-01-01 09:00:00"), std::string("r"), std::string("returned")});
  // This book was lent later than "old", so it would stand ahead of it if its time still counted
  // after the return. It is expected behind all the lent books, yet ahead of those never lent.
  db->exec(store::sql::kTakeBack, {std::string("returned")});
  db->exec(store::sql::kLendOut,
           {std::string("2023-12-31 23:59:59"), std::string("r"), std::string("old")});
  db->exec(store::sql::kLendOut,
           {std::string("2024-02-01 08:00:00"), std::string("r"), std::string("new")});
  db->exec(store::sql::kLendOut,
           {std::string("2024-01-15 12:00:00"), std::string("r"), std::string("middle")});
  std::vector<std::string> cids = cellTexts(lists.get("/viewbooks.vexa").body, "记录簿编号");
  // Stops the test on a wrong count, because the iterator ranges below reach four places into the
  // list.
  ASSERT_EQ(cids.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(cids.begin(), cids.begin() + 4),
            (std::vector<std::string>{"new", "middle", "old", "returned"}));
  // The two never-lent books tie; either order is right.
  EXPECT_EQ(std::set<std::string>(cids.begin() + 4, cids.end()),
            (std::set<std::string>{"never1", "never2"}));
}

// ---- viewdetail ----

TEST(ViewDetail, TwentyOneEventsSpanTwoPagesNewestFirst) {
  ListSite lists;
  lists.site.addBook("0012345678", "张&三");
  // 21 events at 20 a page leave the oldest, 00:01:00, alone on page 2. The next call starts its
  // minutes at 1 again, so the other book's times fall among these and would raise the count to 24
  // if they were let in.
  addEvents(lists.site, 21);
  addEvents(lists.site, 3, "0000000002");  // another book's events stay out
  Answer first = lists.get("/viewdetail.vexa?cid=0012345678");
  ASSERT_EQ(first.statusLine, kOk);
  EXPECT_TRUE(contains(first.body, "<title>记录簿借还明细 - 记录簿借还系统</title>"));
  EXPECT_TRUE(
      contains(first.body, "<strong>记录簿编号：0012345678　记录簿姓名：张&amp;三</strong>"));
  EXPECT_TRUE(contains(
      first.body, R"(<a class="button button-little" href="viewbooks.vexa">返回记录列表</a>)"));
  EXPECT_FALSE(contains(first.body, "navbar"));
  const std::vector<std::string> times = cellTexts(first.body, "操作时间");
  // An assertion and not an expectation, because front and back may not be called on an empty
  // vector.
  ASSERT_EQ(times.size(), 20u);
  EXPECT_EQ(times.front(), "2024-01-01 00:21:00");
  EXPECT_EQ(times.back(), "2024-01-01 00:02:00");
  // Event 21 is odd and so a lending; event 20, the second row, is a return.
  EXPECT_EQ(cellTexts(first.body, "事件").front(), "借出");
  EXPECT_EQ(cellTexts(first.body, "事件")[1], "归还");
  EXPECT_EQ(cellTexts(first.body, "借出事由")[0], "事由21");
  EXPECT_EQ(cellTexts(first.body, "借出事由")[1], "");  // a return has no reason
  EXPECT_EQ(cellTexts(first.body, "经手人").front(), "王五");
  EXPECT_EQ(cellTexts(first.body, "借出人").front(), "钱九");
  EXPECT_EQ(buttonsOf(first.body),
            kNoPrevious + nextLink("viewdetail.vexa?cid=0012345678&amp;page=2"));
  EXPECT_TRUE(contains(first.body, label(1, 2)));

  Answer second = lists.get("/viewdetail.vexa?cid=0012345678&page=2");
  EXPECT_EQ(cellTexts(second.body, "操作时间"), (std::vector<std::string>{"2024-01-01 00:01:00"}));
  EXPECT_EQ(buttonsOf(second.body),
            previousLink("viewdetail.vexa?cid=0012345678&amp;page=1") + kNoNext);
  EXPECT_TRUE(contains(second.body, label(2, 2)));
}

TEST(ViewDetail, AnswersWithoutCidAndForAnUnknownBook) {
  ListSite lists;
  // The third target shows the order of the checks: page=abc with a cid gets the failing-page
  // reply with an empty body, but without a cid the message about the missing number wins. That
  // message is the whole body, with no page around it.
  for (const char* target :
       {"/viewdetail.vexa", "/viewdetail.vexa?cid=", "/viewdetail.vexa?page=abc"}) {
    SCOPED_TRACE(target);
    Answer answer = lists.get(target);
    EXPECT_EQ(answer.statusLine, kOk);
    EXPECT_EQ(answer.header("Content-Type"), kHtml);
    EXPECT_EQ(answer.body, "记录簿ID不能为空");
  }
  // A number with characters that must be encoded, of no book: heading alone, page 0 of 0.
  Answer unknown = lists.get("/viewdetail.vexa?cid=%E5%BC%A0%26x");
  EXPECT_TRUE(contains(unknown.body, "<strong>记录簿编号：张&amp;x　记录簿姓名：</strong>"));
  EXPECT_TRUE(cellTexts(unknown.body, "操作时间").empty());
  EXPECT_TRUE(contains(unknown.body, label(0, 0)));
  EXPECT_EQ(buttonsOf(unknown.body), kNoPrevious + kNoNext);
}

// ---- operationlog ----

TEST(OperationLog, GoToFormHandlesEmptyFractionsZeroNegativesAndBeyondTheLast) {
  struct Case {
    const char* query;
    int page;
    const char* firstEntry;
  };
  // 95 entries at 30 a page make four pages, and page p starts at entry 95 - 30 * (p - 1): 95, 65,
  // 35 and 5. Halves round up, so 2.5 gives 3 and 2.4 gives 2, before the result is held between 1
  // and 4. Blanks around the number are accepted, as in the last case, where %20 stands on both
  // sides.
  const Case cases[] = {
      {"", 1, "95"},           {"?page=", 1, "95"},        {"?page=2.5", 3, "35"},
      {"?page=2.4", 2, "65"},  {"?page=0", 1, "95"},       {"?page=-3", 1, "95"},
      {"?page=-0.6", 1, "95"}, {"?page=9", 4, "5"},        {"?page=4", 4, "5"},
      {"?page=+2", 2, "65"},   {"?page=%202%20", 2, "65"},
  };
  ListSite lists;
  addEvents(lists.site, 95);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Answer answer = lists.get(std::string("/operationlog.vexa") + c.query);
    ASSERT_EQ(answer.statusLine, kOk);
    const std::string page = std::to_string(c.page);
    // The box shows the page actually served and not the text sent: 2.5 comes back as 3, and 9 as
    // 4.
    EXPECT_TRUE(contains(
        answer.body,
        R"(<input type="text" class="input" name="page" aria-label="页码" style="width:60px" value=")" +
            page + "\">"));
    EXPECT_TRUE(contains(answer.body, label(c.page, 4)));
    const std::vector<std::string> numbers = entryNumbers(answer.body);
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.front(), c.firstEntry);
    EXPECT_EQ(numbers.size(), c.page == 4 ? 5u : 30u);
  }
}

TEST(OperationLog, ShowsEntriesNewestFirstWithPrintableLayout) {
  ListSite lists;
  addEvents(lists.site, 31);
  // The log starts out empty, so the event numbers equal the loop counter of addEvents and 31 is
  // the newest entry, a lending. The markup in the name must come out escaped in the row below.
  lists.site.db()->exec("UPDATE OperationLog SET NameBook = '<i>赵&六</i>' WHERE AutoID = 31");
  Answer first = lists.site.get("/operationlog.vexa", lists.adminSession);
  const std::string& body = first.body;
  EXPECT_TRUE(contains(body, R"(<div class="panel-foot noprint">)"));
  EXPECT_TRUE(contains(body, "<strong>记录簿借还记录</strong>"));
  EXPECT_TRUE(
      contains(body, R"(<table class="table table-striped table-condensed report-table">)"));
  EXPECT_TRUE(contains(body,
                       "<tr><td>31</td><td>2024-01-01 00:31:00</td><td>0012345678</td>"
                       "<td>&lt;i&gt;赵&amp;六&lt;/i&gt;</td><td>借出</td><td>王五</td>"
                       "<td>0000000009</td><td>钱九</td><td>事由31</td></tr>"));
  // A return's missing reason leaves an empty cell here, where the book list would put &nbsp;.
  EXPECT_TRUE(contains(body,
                       "<tr><td>30</td><td>2024-01-01 00:30:00</td><td>0012345678</td>"
                       "<td>张三</td><td>归还</td><td>王五</td><td>0000000009</td><td>钱九</td>"
                       "<td></td></tr>"));
  // Printed only: the time of printing and the reviewer's signature line.
  EXPECT_TRUE(contains(body, R"(<div class="print-only report-signoff"><span>打印时间：)"));
  EXPECT_TRUE(contains(body, "<span>审核人：________________</span></div>"));
  EXPECT_EQ(buttonsOf(body), kNoPrevious + nextLink("operationlog.vexa?page=2"));
  Answer second = lists.get("/operationlog.vexa?page=2");
  EXPECT_EQ(entryNumbers(second.body), (std::vector<std::string>{"1"}));
  EXPECT_EQ(buttonsOf(second.body), previousLink("operationlog.vexa?page=1") + kNoNext);
}

TEST(OperationLog, EmptyLogShowsPageZeroOrOneOfZero) {
  ListSite lists;
  Answer plain = lists.get("/operationlog.vexa");
  EXPECT_TRUE(entryNumbers(plain.body).empty());
  EXPECT_TRUE(contains(plain.body, label(0, 0)));
  // The page box agrees with the label: with no entries and no page asked for, it holds 0.
  EXPECT_TRUE(
      contains(plain.body, R"(name="page" aria-label="页码" style="width:60px" value="0">)"));
  EXPECT_EQ(buttonsOf(plain.body), kNoPrevious + kNoNext);
  Answer zero = lists.get("/operationlog.vexa?page=0");
  EXPECT_TRUE(contains(zero.body, label(1, 0)));
  EXPECT_EQ(buttonsOf(zero.body), kNoPrevious + kNoNext);

  // Thirty entries fill the page exactly, so there is still one page and the button group is
  // empty.
  addEvents(lists.site, 30);
  Answer full = lists.get("/operationlog.vexa");
  EXPECT_EQ(entryNumbers(full.body).size(), 30u);
  EXPECT_EQ(buttonsOf(full.body), "");
  EXPECT_TRUE(contains(full.body, label(1, 1)));
}

// ---- Failures ----

TEST(ListPages, APageThatIsNoNumberOrAMissingDatabaseGetsTheFailingPageReply) {
  // The whole value must be a number: 2x fails for its tail and 1%2C5, which decodes to 1,5, for
  // its comma. The word inf is refused too, although common floating-point parsers accept it.
  const char* targets[] = {
      "/viewbooks.vexa?page=abc",
      "/viewbooks.vexa?keywords=a&page=2x",
      "/viewdetail.vexa?cid=0012345678&page=1%2C5",
      "/operationlog.vexa?page=abc",
      "/operationlog.vexa?page=inf",
  };
  ListSite lists;
  addBooks(lists.site, 3);
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    Answer answer = lists.get(target);
    EXPECT_EQ(answer.statusLine, kOk);
    // The failing-page reply is an OK status with nothing in the body. It cannot be mistaken for
    // an empty list, which still answers with a page, its label and its buttons.
    EXPECT_EQ(answer.body, "");
  }
  PageSiteOptions options;
  options.createTables = false;
  // ListSite cannot be used here, because its constructor inserts an operator and needs the table.
  // The session still passes the login check, so the answer is the failing-page reply and not a
  // redirect.
  PageSite bare(options);
  const std::string id = bare.session("0000000001", "王五");
  for (const char* target :
       {"/viewbooks.vexa", "/viewdetail.vexa?cid=0012345678", "/operationlog.vexa"}) {
    SCOPED_TRACE(target);
    Answer answer = bare.get(target, id);
    EXPECT_EQ(answer.statusLine, kOk);
    EXPECT_EQ(answer.body, "");
  }
}

}  // namespace
