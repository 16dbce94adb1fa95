// labels.vexa over HTTP: only for the administrator, the book list's keyword filter, the names
// escaped, the sheet layout of `labelsheet`, and the limit; and the book list's link to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpServer/UrlCodec.h"
#include "PageSite.h"
#include "pages/Pages.h"

namespace {

using testing_support::Answer;
using testing_support::kFound;
using testing_support::kOk;
using testing_support::PageSite;
using testing_support::PageSiteOptions;

bool contains(const std::string& body, const std::string& part) {
  return body.find(part) != std::string::npos;
}

// Writes straight to the table, past any page. The four values bind by position to kAddBook, and
// the second and fourth stay empty text.
void addBook(PageSite& site, const std::string& cid, const std::string& name) {
  site.db()->exec(store::sql::kAddBook, {cid, std::string(), name, std::string()});
}

// The numbers of the page's labels, in order.
std::vector<std::string> labelNumbers(const std::string& body) {
  const std::string open = "<svg class=\"barcode\" data-cid=\"";
  std::vector<std::string> numbers;
  // The search resumes after the marker just read, so each label is counted once and the loop ends
  // when none is left. The number runs up to the closing quote of data-cid, so a change in the
  // page's barcode markup must be matched here.
  for (std::size_t at = body.find(open); at != std::string::npos; at = body.find(open, at)) {
    at += open.size();
    numbers.push_back(body.substr(at, body.find('"', at) - at));
  }
  return numbers;
}

// Moves on one character after each hit, so overlapping hits count too: "aa" occurs twice in
// "aaa".
std::size_t occurrences(const std::string& body, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = body.find(part); at != std::string::npos; at = body.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(Labels, OnlyForTheAdministrator) {
  PageSite site;
  addBook(site, "0000000011", "张三");
  // The three who must be turned away: a session with nobody signed in, an operator's session, and
  // no session id at all.
  for (const std::string& session :
       {site.session(std::nullopt), site.session("0000000001", "王五"), std::string()}) {
    SCOPED_TRACE(session);
    const Answer answer = site.get("/labels.vexa", session);
    EXPECT_EQ(answer.statusLine, kFound);
    EXPECT_EQ(answer.header("Location"), "http://test/login.vexa");
    // The redirect's own body must not carry the labels either.
    EXPECT_FALSE(contains(answer.body, "0000000011"));
  }
  EXPECT_EQ(site.get("/labels.vexa", site.adminSession()).statusLine, kOk);
}

TEST(Labels, OneLabelPerBookOfTheFilterNewestFirst) {
  PageSite site;
  addBook(site, "0000000011", "张三");
  addBook(site, "0310244532", "李四");
  addBook(site, "0000000013", "张小明");
  addBook(site, "0000000014", "100%_王");
  struct Case {
    std::string keywords;
    std::vector<std::string> numbers;
  };
  // The books come back in reverse order of insertion, not sorted by number: 0310244532 stands
  // between 13 and 11. A keyword may hit the name ("张") or the number ("0310").
  const Case cases[] = {
      {"", {"0000000014", "0000000013", "0310244532", "0000000011"}},
      {"张", {"0000000013", "0000000011"}},
      {"0310", {"0310244532"}},
      {"张小", {"0000000013"}},
      {"100%", {"0000000014"}},
  };
  const std::string admin = site.adminSession();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keywords);
    // Encoding is needed for the Chinese bytes and for the "%" of "100%", which would otherwise
    // read as the start of an escape.
    const Answer answer =
        site.get("/labels.vexa?keywords=" + HttpServer::percentEncode(c.keywords), admin);
    ASSERT_EQ(answer.statusLine, kOk);
    EXPECT_EQ(labelNumbers(answer.body), c.numbers);
    EXPECT_TRUE(contains(answer.body, " · 共 " + std::to_string(c.numbers.size()) + " 本"));
    // Each number also in digits, under its barcode.
    for (const std::string& number : c.numbers) {
      EXPECT_TRUE(contains(answer.body, "<div class=\"label-cid\">" + number + "</div>"));
    }
  }
  // A keyword without a match gives a page with a notice instead of labels.
  const Answer none = site.get("/labels.vexa?keywords=nobody", admin);
  EXPECT_TRUE(labelNumbers(none.body).empty());
  EXPECT_TRUE(contains(none.body, "没有要打印标签的记录簿。"));
}

TEST(Labels, NamesAndKeywordsAreEscaped) {
  PageSite site;
  // The name holds all five characters that need escaping: the two angle brackets, both kinds of
  // quote and the ampersand.
  addBook(site, "0000000011", "<b>\"张'三\"</b> & 王");
  const Answer answer =
      site.get("/labels.vexa?keywords=" + HttpServer::percentEncode("<b>"), site.adminSession());
  EXPECT_TRUE(contains(answer.body,
                       "<div class=\"label-name\">&lt;b&gt;&quot;张&apos;三&quot;&lt;/b&gt; &amp; "
                       "王</div>"));
  EXPECT_TRUE(contains(answer.body, "关键字：&lt;b&gt;"));
  // Searches the whole page, so the page's own markup must not use a bare b tag either.
  EXPECT_FALSE(contains(answer.body, "<b>"));
}

TEST(Labels, TheSheetLayoutFollowsTheSetting) {
  struct Case {
    const char* setting;
    const char* grid;
    const char* caption;
    std::size_t perSheet;
  };
  // perSheet is columns times rows, as in 4 × 10 = 40. No setting and the unknown 9x9 both give
  // the 3×8 sheet.
  const Case cases[] = {
      {"", "repeat(3, 70mm); grid-auto-rows: 37mm;", "标签纸 3×8（70mm × 37mm，A4）", 24},
      {"labelsheet=3x8\n", "repeat(3, 70mm); grid-auto-rows: 37mm;", "标签纸 3×8", 24},
      {"labelsheet=3x7\n", "repeat(3, 70mm); grid-auto-rows: 42.3mm;", "标签纸 3×7", 21},
      {"labelsheet=2x7\n", "repeat(2, 99.1mm); grid-auto-rows: 38.1mm;", "标签纸 2×7", 14},
      {"labelsheet=2x8\n", "repeat(2, 99.1mm); grid-auto-rows: 33.9mm;", "标签纸 2×8", 16},
      {"labelsheet=4x10\n", "repeat(4, 48.5mm); grid-auto-rows: 25.4mm;", "标签纸 4×10", 40},
      {"labelsheet=9x9\n", "repeat(3, 70mm); grid-auto-rows: 37mm;", "标签纸 3×8", 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    // The setting has to be in the options before the site is built, so a lambda fills them in the
    // constructor's argument.
    PageSite site([&] {
      PageSiteOptions options;
      options.extraIni = c.setting;
      return options;
    }());
    // Makes books 0000000001 to 0000000050. Fifty is more than the largest sheet holds (40), so
    // each layout fills its first sheet and starts a second.
    site.db()->exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
        "INSERT INTO UsrList (CID, Name) SELECT printf('%010d', i), '员工' || i FROM n");
    const std::string body = site.get("/labels.vexa", site.adminSession()).body;
    EXPECT_TRUE(contains(body, c.grid));
    // Division rounded up: with 24 to a sheet, (50 + 23) / 24 = 3 sheets; with 40, (50 + 39) / 40
    // = 2.
    EXPECT_TRUE(contains(body, c.caption));
    // Full sheets of perSheet labels, then the rest on the last.
    EXPECT_EQ(occurrences(body, "<div class=\"sheet\">"), (50 + c.perSheet - 1) / c.perSheet);
    const std::size_t firstSheet = body.find("<div class=\"sheet\">");
    // The text between the two sheet openings is the first sheet alone, so the count below leaves
    // out the labels of later sheets.
    const std::size_t secondSheet = body.find("<div class=\"sheet\">", firstSheet + 1);
    EXPECT_EQ(occurrences(body.substr(firstSheet, secondSheet - firstSheet), "class=\"label\""),
              c.perSheet);
  }
}

TEST(Labels, PastTheLimitNoneArePrinted) {
  PageSite site;
  // One book more than the limit. The notice checked below spells out 5001 and 5000, so changing
  // kMaxPrintedRows means changing these texts too.
  site.db()->exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
      "INSERT INTO UsrList (CID, Name) SELECT printf('%010d', i), '员工' FROM n",
      {pages::kMaxPrintedRows + 1});
  const std::string admin = site.adminSession();
  const std::string body = site.get("/labels.vexa", admin).body;
  EXPECT_TRUE(labelNumbers(body).empty());
  EXPECT_TRUE(
      contains(body, "共 5001 本，超过打印上限 5000 本，不能完整打印；请用关键字缩小范围后打印。"));
  // Brings the count down to exactly the limit, which is still printed in full.
  site.db()->exec("DELETE FROM UsrList WHERE AutoID = 1");
  EXPECT_EQ(labelNumbers(site.get("/labels.vexa", admin).body).size(), 5000u);
}

TEST(Labels, TheBookListLinksToTheLabelsOfItsFilter) {
  PageSite site;
  const std::string admin = site.adminSession();
  EXPECT_TRUE(contains(site.get("/adminusers.vexa", admin).body,
                       "<a class=\"button border-blue\" href=\"labels.vexa\" "
                       "target=\"_blank\">打印标签</a>"));
  // The ampersand in the keyword must reach the link as %26; left bare it would end the keyword
  // and start another parameter.
  EXPECT_TRUE(contains(
      site.get("/adminusers.vexa?keywords=" + HttpServer::percentEncode("张&三"), admin).body,
      "href=\"labels.vexa?keywords=%E5%BC%A0%26%E4%B8%89\" target=\"_blank\">打印标签</a>"));
}

}  // namespace
