// The keyword filter through the search indexes: every list that takes a keyword answers, byte
// for byte, what it answers when it reads every row with LIKE (the indexes dropped), over a
// generated log that the triggers keep in step through adds, edits and deletes, both while the
// newest events wait past the log index's mark and after the catch-up took them in.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "HttpServer/UrlCodec.h"
#include "PageSite.h"
#include "store/Schema.h"
#include "store/Statements.h"

namespace {

using testing_support::PageSite;
using testing_support::PageSiteOptions;

// Names and numbers that LIKE treats in every way it can: ASCII letters in both cases (folded),
// other letters with a case (not folded), wildcards, quotes, blanks, a NUL inside a text (LIKE
// reads up to it), empty texts, NULLs and a blob (LIKE matches none).
constexpr const char* kGenerateRows = R"sql(
CREATE TEMP TABLE Names (i INTEGER PRIMARY KEY, name);
INSERT INTO Names (name) VALUES ('张伟'), ('张伟明'), ('王芳'), ('李'), ('Ab'), ('aB c'),
  ('10%_off'), ('a_c'), ('abc'), ('ABCD'), ('x"y'), ('É'), ('é'), ('K'), ('k'), (''), (NULL),
  (char(97, 0, 98)), (x'616263'), ('  '), ('1234'), ('张 伟');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
INSERT INTO UsrList (CID, RID, Name, Mobile, TimeBorrow, BorrowReason)
SELECT CASE WHEN i % 50 = 7 THEN NULL ELSE printf('%010d', (i * 7919) % 1000000007) END, 'rid',
  (SELECT name FROM Names WHERE Names.i = n.i % 22 + 1), '138',
  CASE WHEN i % 4 = 0 THEN datetime(1700000000 + (i % 9) * 86400, 'unixepoch')
       WHEN i % 4 = 1 THEN '' END, NULL
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO OperationLog (CIDBook, NameBook, CIDOperator, NameOperator, CIDBorrow, NameBorrow,
                          Operation, TimeOP, BorrowReason, Signature)
SELECT printf('%010d', (i * 7919) % 1000000007), (SELECT name FROM Names WHERE Names.i = i % 22 + 1),
  printf('%010d', i % 5), (SELECT name FROM Names WHERE Names.i = (i / 22) % 22 + 1),
  CASE WHEN i % 9 = 0 THEN NULL ELSE printf('%010d', (i * 104729) % 99991) END,
  (SELECT name FROM Names WHERE Names.i = (i / 3) % 22 + 1),
  CASE WHEN i % 2 = 1 THEN '借出' ELSE '归还' END,
  datetime(1704067200 + i * 3600, 'unixepoch'), NULL, 'SIG'
FROM n;
)sql";

// Writes after the indexes exist, so the triggers have adds, edits and deletes to follow: events
// up to the log index's mark (all 2000 once caught up) are edited and deleted, some move past it
// (and join the unindexed tail), new ones come past it, one comes in below it (another tool's
// row number) and one moves from the tail to below it.
constexpr const char* kChangeRows = R"sql(
DELETE FROM OperationLog WHERE AutoID % 7 = 0;
UPDATE OperationLog SET NameBorrow = 'Abc%' WHERE AutoID % 11 = 0;
UPDATE OperationLog SET AutoID = AutoID + 100000 WHERE AutoID % 13 = 0;
UPDATE UsrList SET Name = '张伟' || AutoID WHERE AutoID % 5 = 0;
UPDATE UsrList SET TimeBorrow = '2024-01-01 00:00:00' WHERE AutoID % 6 = 0;
DELETE FROM UsrList WHERE AutoID % 17 = 0;
INSERT INTO OperationLog (CIDBook, NameBook, NameBorrow, Operation, TimeOP)
  VALUES ('0000000123', 'ab', '张伟', '借出', '2024-06-01 00:00:00');
INSERT INTO OperationLog (AutoID, CIDBook, NameBook, NameBorrow, Operation, TimeOP)
  VALUES (7, '0000000777', 'Abc', '王芳', '归还', '2024-06-02 00:00:00');
INSERT INTO OperationLog (CIDBook, NameBook, NameBorrow, Operation, TimeOP)
  VALUES ('0000000124', '张伟明', 'xy', '借出', '2024-06-03 00:00:00');
UPDATE OperationLog SET AutoID = 14 WHERE CIDBook = '0000000124';
UPDATE OperationLog SET NameOperator = '张伟' WHERE AutoID > 100000 AND AutoID % 2 = 0;
DELETE FROM OperationLog WHERE AutoID > 100000 AND AutoID % 5 = 0;
)sql";

// Indexes every event past the log index's mark.
void catchUp(PageSite& site) {
  while (store::indexLogTail(*site.db(), 300) > 0) {
  }
}

const char* const kKeywords[] = {
    "1",  "12", "123", "1234",  "0000000001", "00000", "7",    "张",    "张伟", "张伟明",
    "伟", "a",  "A",   "ab",    "AB",         "abc",   "Abcd", "b",     "c",    "%",
    "_",  "%_", "1%2", "a_c",   "10%",        "\"",    "x\"y", "é",     "É",    "k",
    "K",  " ",  "  ",  "张 伟", "a\x01",      "\xff",  "a%",   "zzzzz", "q",    "c%",
};

std::string encoded(const std::string& text) { return HttpServer::percentEncode(text); }

// Every answer the keyword lists give for `keyword`: the first, the last and pages between
// page of each, the report also with a range of days and with an event, and the CSV files.
struct Sessions {
  std::string operatorSession;
  std::string adminSession;
};

std::map<std::string, std::string> answers(PageSite& site, const Sessions& sessions,
                                           const std::string& keyword) {
  const std::string k = "keywords=" + encoded(keyword);
  std::vector<std::string> targets;
  for (const char* page : {"1", "5", "15", "40", "999999"}) {
    const std::string p = std::string("&page=") + page;
    targets.push_back("/operationlog.vexa?" + k + p);
    targets.push_back("/operationlog.vexa?from=2024-01-10&to=2024-02-20&" + k + p);
    targets.push_back("/operationlog.vexa?op=" + encoded("借出") + "&" + k + p);
    targets.push_back("/viewbooks.vexa?" + k + p);
    targets.push_back("/adminusers.vexa?" + k + p);
  }
  targets.push_back("/operationlog.vexa?format=csv&" + k);
  targets.push_back("/viewbooks.vexa?format=csv&" + k);
  std::map<std::string, std::string> result;
  for (const std::string& target : targets) {
    const bool admin = target.starts_with("/adminusers");
    const testing_support::Answer answer =
        site.get(target, admin ? sessions.adminSession : sessions.operatorSession);
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK") << target;
    result[target] = answer.body;
  }
  return result;
}

// The sessions of a signed-in operator (one that Operators holds) and of the administrator.
Sessions signIn(PageSite& site) {
  site.db()->exec(store::sql::kAddOperator,
                  {std::string("0000000001"), std::string("王五"), std::string()});
  return {site.session("0000000001", "王五"), site.adminSession()};
}

std::map<std::string, std::int64_t> gramCounts(PageSite& site, const char* table) {
  std::map<std::string, std::int64_t> counts;
  for (const store::Row& row :
       site.db()->getTable(std::string("SELECT gram, rows FROM ") + table + " WHERE rows > 0")) {
    counts[row.at("gram").get<std::string>()] = row.at("rows").get<std::int64_t>();
  }
  return counts;
}

PageSiteOptions reportOptions() {
  PageSiteOptions options;
  options.now = 1718000000;
  options.reportsSetting = true;
  options.overdueDaysSetting = 30;
  return options;
}

TEST(KeywordSearch, EveryKeywordListAnswersAsLikeDoes) {
  PageSite site(reportOptions());
  site.db()->execScript(kGenerateRows);
  catchUp(site);
  site.db()->execScript(kChangeRows);
  const Sessions sessions = signIn(site);

  // With a tail past the mark, then with none.
  const store::LogSearchState withTail = store::logSearchState(*site.db());
  ASSERT_GT(withTail.newest, withTail.upto + 100);
  std::map<std::string, std::map<std::string, std::string>> tailed;
  for (const std::string keyword : kKeywords) tailed[keyword] = answers(site, sessions, keyword);
  catchUp(site);
  const store::LogSearchState caughtUp = store::logSearchState(*site.db());
  ASSERT_EQ(caughtUp.upto, caughtUp.newest);
  std::map<std::string, std::map<std::string, std::string>> indexed;
  for (const std::string keyword : kKeywords) indexed[keyword] = answers(site, sessions, keyword);

  // The counts the triggers and the catch-up kept are those a fresh build counts.
  const auto logGrams = gramCounts(site, "LogGram");
  const auto bookGrams = gramCounts(site, "BookGram");
  store::buildSearchIndexes(*site.db());
  catchUp(site);
  EXPECT_EQ(gramCounts(site, "LogGram"), logGrams);
  EXPECT_EQ(gramCounts(site, "BookGram"), bookGrams);
  EXPECT_GT(logGrams.at("张伟"), 0);

  site.db()->execScript(store::sql::kDropSearchIndexes);
  ASSERT_TRUE(store::searchIndexesMissing(*site.db()));
  for (const std::string keyword : kKeywords) {
    SCOPED_TRACE("keyword " + encoded(keyword));
    const auto plain = answers(site, sessions, keyword);
    for (const auto& [target, body] : plain) {
      SCOPED_TRACE(target);
      EXPECT_EQ(tailed[keyword].at(target), body);
      EXPECT_EQ(indexed[keyword].at(target), body);
    }
  }
}

// The lists do read the indexes (they fall back to LIKE only without them): an index made to
// disagree with the rows shows through.
TEST(KeywordSearch, ListsReadTheIndexes) {
  PageSite site(reportOptions());
  site.addBook("0000000001", "qqq");
  site.db()->execScript(
      "INSERT INTO LogGram (gram, rows) VALUES ('qq', 300);"
      "INSERT INTO LogSearch (rowid, NameBook) VALUES (424242, 'qqq');"
      "UPDATE BookGram SET rows = 150 WHERE gram = 'q';"
      "INSERT INTO BookSearch (BookSearch, rowid, Name, CID) "
      "SELECT 'delete', AutoID, Name, CID FROM UsrList WHERE Name = 'qqq';");
  const Sessions sessions = signIn(site);
  struct Case {
    std::string target;
    std::string label;
  };
  const Case cases[] = {
      {"/operationlog.vexa?keywords=qq", "第1页/共10页"},
      {"/operationlog.vexa?keywords=QQQ", "第1页/共1页"},
      {"/viewbooks.vexa?keywords=Q", "第1页/共10页"},
      {"/adminusers.vexa?keywords=q", "第1页/共10页"},
      {"/viewbooks.vexa?keywords=qqq", "第0页/共0页"},
      {"/adminusers.vexa?keywords=qqq", "第0页/共0页"},
      // A wildcard goes to LIKE, which finds the book.
      {"/viewbooks.vexa?keywords=qq_", "第1页/共1页"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const bool admin = c.target.starts_with("/adminusers");
    const std::string body =
        site.get(c.target, admin ? sessions.adminSession : sessions.operatorSession).body;
    EXPECT_NE(body.find(c.label), std::string::npos);
  }
}

TEST(KeywordSearch, KeywordsGoWhereTheIndexesAnswerThemExactly) {
  using Kind = store::KeywordSearch::Kind;
  struct Case {
    std::string keyword;
    Kind kind;
    std::string gramOrMatch;
    bool exact;
  };
  const Case cases[] = {
      {"", Kind::kNone, "", false},
      {"A", Kind::kGrams, "a", false},
      {"张伟", Kind::kGrams, "张伟", false},
      {"AbC", Kind::kTrigrams, "\"abc\"", true},
      {"x\"yz", Kind::kTrigrams, "\"x\"\"y\" AND \"\"\"yz\"", false},
      {"张伟明", Kind::kTrigrams, "\"张伟明\"", true},
      {"a%c", Kind::kScan, "", false},
      {"a_c", Kind::kScan, "", false},
      {std::string("ab\0c", 4), Kind::kScan, "", false},
      {"ab\xff", Kind::kScan, "", false},
      {"\xc0\xaf", Kind::kScan, "", false},  // an overlong "/"
      {std::string(1001, 'a'), Kind::kScan, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(encoded(c.keyword));
    const store::KeywordSearch search = store::keywordSearch(c.keyword);
    EXPECT_EQ(search.kind, c.kind);
    EXPECT_EQ(c.kind == Kind::kGrams ? search.gram : search.match, c.gramOrMatch);
    EXPECT_EQ(search.exact, c.exact);
  }
}

}  // namespace
