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
CREATE TABLE Odd (t);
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
INSERT INTO Odd (t) VALUES (char(65533)), (char(65534)), (char(65535)), ('a' || char(65534) || 'b'),
  (CAST(x'ff' AS TEXT)), (CAST(x'61ff62' AS TEXT)), (CAST(x'c0af' AS TEXT)),
  (CAST(x'eda080' AS TEXT)), (CAST(x'80' AS TEXT)), (CAST(x'e4' AS TEXT)), (char(128)),
  (CAST(x'f8888080804162' AS TEXT)), (CAST(x'e09fbf' AS TEXT)), (char(2047)),
  (CAST(x'efbfbeefbfbd' AS TEXT));
INSERT INTO UsrList (CID, Name) SELECT t, t || 'x' FROM Odd;
INSERT INTO OperationLog (CIDBook, NameBook, NameBorrow, Operation, TimeOP)
  SELECT t, 'x' || t, t, '借出', '2024-03-01 00:00:00' FROM Odd;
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
INSERT INTO OperationLog (AutoID, CIDBook, NameBook, NameBorrow, Operation, TimeOP)
  SELECT 21 + rowid * 7, t, 'y' || t, t, '归还', '2024-03-02 00:00:00' FROM Odd WHERE rowid < 7;
UPDATE OperationLog SET NameOperator = (SELECT t FROM Odd WHERE rowid = AutoID % 15 + 1)
  WHERE AutoID % 19 = 0;
)sql";

// Indexes every event past the log index's mark.
void catchUp(PageSite& site) {
  while (store::indexLogTail(*site.db(), 300) > 0) {
  }
}

const std::vector<std::string> kKeywords = {
    "1",
    "12",
    "123",
    "1234",
    "0000000001",
    "00000",
    "7",
    "张",
    "张伟",
    "张伟明",
    "伟",
    "a",
    "A",
    "ab",
    "AB",
    "abc",
    "Abcd",
    "b",
    "c",
    "%",
    "_",
    "%_",
    "1%2",
    "a_c",
    "10%",
    "\"",
    "x\"y",
    "é",
    "É",
    "k",
    "K",
    " ",
    "  ",
    "张 伟",
    "a\x01",
    "\xff",
    "a%",
    "zzzzz",
    "q",
    "c%",
    "qzx",
    "qz",
    "z",
    "替换",
    "替",
    // U+FFFD, U+FFFE and U+FFFF, which LIKE takes as one another and as bytes that are no UTF-8;
    // U+0080 and U+07FF, which it takes as a lone continuation byte and an overlong form.
    "\xef\xbf\xbd",
    "\xef\xbf\xbe",
    "\xef\xbf\xbf",
    "a\xef\xbf\xbd",
    "\xef\xbf\xbe"
    "b",
    "\xef\xbf\xbd\xef\xbf\xbd",
    "x\xef\xbf\xbe",
    "\xc2\x80",
    "\xdf\xbf",
    "\xc2\x80x",
    "a\xef\xbf\xbd"
    "b",
    "Ab",
    // Long keywords and repeated ones: the index is asked a few of their distinct trigrams, LIKE
    // checks what those find.
    "0000000000",
    "00000000000",
    "0000007919",
    "0000000001张伟",
    "张伟明张伟明张伟明",
    std::string(1000, '0'),
    std::string(300, '1'),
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

// Holds every keyword list against LIKE: records the answers through the indexes, checks that
// the gram counts are those a fresh build counts, drops the indexes and compares the answers with
// the plain reading of every row. `earlier` holds answers taken before, to compare too.
void expectAnswersAsLike(
    PageSite& site, const Sessions& sessions,
    const std::map<std::string, std::map<std::string, std::string>>& earlier = {}) {
  catchUp(site);
  const store::LogSearchState caughtUp = store::logSearchState(*site.db());
  ASSERT_EQ(caughtUp.upto, caughtUp.newest);
  std::map<std::string, std::map<std::string, std::string>> indexed;
  for (const std::string& keyword : kKeywords) indexed[keyword] = answers(site, sessions, keyword);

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
  for (const std::string& keyword : kKeywords) {
    SCOPED_TRACE("keyword " + encoded(keyword));
    const auto plain = answers(site, sessions, keyword);
    for (const auto& [target, body] : plain) {
      SCOPED_TRACE(target);
      EXPECT_EQ(indexed[keyword].at(target), body);
      if (earlier.contains(keyword)) {
        EXPECT_EQ(earlier.at(keyword).at(target), body);
      }
    }
  }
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
  for (const std::string& keyword : kKeywords) tailed[keyword] = answers(site, sessions, keyword);
  expectAnswersAsLike(site, sessions, tailed);
}

// Writes of another tool that replace indexed rows, with its recursive triggers off (where a
// replaced row fires no delete trigger) and on: rows replaced by INSERT OR REPLACE, by UPDATE OR
// REPLACE moving another row onto them, a replace after an ignored insert and an edit, an upsert.
// The replaced rows held "qzx", which no row holds afterwards.
constexpr const char* kReplaceRows = R"sql(
UPDATE UsrList SET Name = 'qzx' WHERE AutoID IN (3, 4, 5, 6, 7);
UPDATE OperationLog SET NameBorrow = 'qzx' WHERE AutoID IN (5, 6, 8, 9);
INSERT OR REPLACE INTO UsrList (AutoID, CID, RID, Name, Mobile) VALUES (3, '0000000999', 'rid', '替换', '138');
REPLACE INTO UsrList (AutoID, CID, Name) SELECT AutoID, CID, 'Ab' FROM UsrList WHERE AutoID = 4;
UPDATE OR REPLACE UsrList SET AutoID = 5 WHERE AutoID = 10;
INSERT OR IGNORE INTO UsrList (AutoID, Name) VALUES (6, 'x');
UPDATE UsrList SET Name = 'qzx张' WHERE AutoID = 6;
INSERT OR REPLACE INTO UsrList (AutoID, Name) VALUES (6, '张z');
INSERT INTO UsrList (AutoID, Name) VALUES (7, 'ab') ON CONFLICT (AutoID) DO UPDATE SET Name = 'cd';
INSERT OR REPLACE INTO OperationLog (AutoID, CIDBook, NameBook, NameBorrow, Operation, TimeOP)
  VALUES (5, '0000000555', '替换', '王芳', '借出', '2024-01-01 05:00:00');
UPDATE OR REPLACE OperationLog SET AutoID = 6 WHERE AutoID = 12;
INSERT OR IGNORE INTO OperationLog (AutoID, NameBook) VALUES (8, 'x');
UPDATE OperationLog SET NameBorrow = 'qzx张' WHERE AutoID = 8;
REPLACE INTO OperationLog (AutoID, NameBook, NameBorrow, Operation, TimeOP)
  VALUES (8, '张z', 'ab', '归还', '2024-01-01 08:00:00');
REPLACE INTO OperationLog SELECT * FROM OperationLog WHERE AutoID = 9;
)sql";

TEST(KeywordSearch, ReplacedRowsLeaveTheIndexesWithOrWithoutRecursiveTriggers) {
  for (const bool recursive : {false, true}) {
    SCOPED_TRACE(recursive ? "recursive triggers on" : "recursive triggers off");
    PageSite site(reportOptions());
    site.db()->execScript(kGenerateRows);
    catchUp(site);
    const Sessions sessions = signIn(site);
    const auto tool = site.db();
    tool->execScript(recursive ? "PRAGMA recursive_triggers = ON"
                               : "PRAGMA recursive_triggers = OFF");
    tool->execScript(kReplaceRows);
    // Event 9, replaced by itself, still holds it.
    for (const auto& [target, label] :
         {std::pair{"/viewbooks.vexa?keywords=qzx", "第0页/共0页"},
          std::pair{"/operationlog.vexa?keywords=qzx", "第1页/共1页"}}) {
      SCOPED_TRACE(target);
      const testing_support::Answer answer = site.get(target, sessions.operatorSession);
      EXPECT_NE(answer.body.find(label), std::string::npos);
    }
    expectAnswersAsLike(site, sessions);
  }
}

// Damage another tool may do to the indexes, while the service has not made them anew yet: every
// list answers as LIKE does (new events included), and a book's add, edit and delete succeed (the
// damaged indexes dropped for them).
TEST(KeywordSearch, DamagedIndexesAnswerAsLikeAndLetBooksBeWritten) {
  const char* const damages[] = {
      "DELETE FROM LogSearchMark",
      "UPDATE BookSearch_config SET v = 5 WHERE k = 'version';"
      "UPDATE LogSearch_config SET v = 5 WHERE k = 'version'",
      "DROP TABLE LogGram",
      "DROP TRIGGER BookSearchBeforeInsert",
  };
  for (const char* damage : damages) {
    SCOPED_TRACE(damage);
    PageSite site(reportOptions());
    site.db()->execScript(kGenerateRows);
    catchUp(site);
    const Sessions sessions = signIn(site);
    // A new event past the mark (with damaged trigram settings no event is written at all until
    // the service has made the indexes anew).
    site.db()->execScript(
        "INSERT INTO OperationLog (CIDBook, NameBook, Operation, TimeOP) "
        "VALUES ('0000000321', 'qzx', '借出', '2024-06-05 00:00:00')");
    site.db()->execScript(damage);
    const std::pair<const char*, const char*> writes[] = {
        {"/adminusersaction.vexa?action=add", "cid=0000000654&name=qzx&rid=1&mobile=1"},
        {"/adminusersaction.vexa?action=edit&id=2", "cid=0000000655&name=qzx2&rid=1&mobile=1"},
        {"/adminusersaction.vexa?action=del&id=3", ""},
    };
    for (const auto& [action, form] : writes) {
      SCOPED_TRACE(action);
      const testing_support::Answer answer = site.post(action, form, sessions.adminSession);
      EXPECT_NE(answer.body.find("\"success\""), std::string::npos) << answer.body;
    }
    std::map<std::string, std::map<std::string, std::string>> damaged;
    for (const std::string& keyword : kKeywords) damaged[keyword] = answers(site, sessions, keyword);
    EXPECT_NE(site.get("/operationlog.vexa?keywords=qzx", sessions.operatorSession)
                  .body.find("第1页/共1页"),
              std::string::npos);
    // Damaged trigram tables are dropped only once mended.
    store::dropDamagedSearchIndexes(*site.db());
    site.db()->execScript(store::sql::kDropSearchIndexes);
    for (const std::string& keyword : kKeywords) {
      SCOPED_TRACE("keyword " + encoded(keyword));
      for (const auto& [target, body] : answers(site, sessions, keyword)) {
        SCOPED_TRACE(target);
        EXPECT_EQ(damaged[keyword].at(target), body);
      }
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
      // LIKE reads U+FFFE and U+FFFF as U+FFFD.
      {"\xef\xbf\xbe", Kind::kGrams, "\xef\xbf\xbd", false},
      {"A\xef\xbf\xbf", Kind::kGrams, "a\xef\xbf\xbd", false},
      {"AbC", Kind::kTrigrams, "\"abc\"", true},
      {"x\"yz", Kind::kTrigrams, "\"x\"\"y\" AND \"\"\"yz\"", false},
      {"张伟明", Kind::kTrigrams, "\"张伟明\"", true},
      {"a%c", Kind::kScan, "", false},
      {"a_c", Kind::kScan, "", false},
      {std::string("ab\0c", 4), Kind::kScan, "", false},
      {"ab\xff", Kind::kScan, "", false},
      {"\xc0\xaf", Kind::kScan, "", false},  // an overlong "/"
      // Each trigram once, however often the keyword repeats it, and however long it is.
      {"abcabcabc", Kind::kTrigrams, "\"abc\" AND \"bca\" AND \"cab\"", false},
      {std::string(5000, 'a'), Kind::kTrigrams, "\"aaa\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(encoded(c.keyword));
    const store::KeywordSearch search = store::keywordSearch(c.keyword);
    EXPECT_EQ(search.kind, c.kind);
    EXPECT_EQ(c.kind == Kind::kGrams ? search.gram : search.match, c.gramOrMatch);
    EXPECT_EQ(search.exact, c.exact);
  }
}

// What a keyword search costs is bounded by the rows it reads, not by how often the keyword
// repeats its characters or how long it is: counted in database pages asked for, the count of
// a keyword of 1,000 zeros costs what "0000" costs (the same rows hold their one trigram), and
// a keyword of many distinct trigrams asks the index for the few rarest of them.
TEST(KeywordSearch, LongAndRepeatedKeywordsCostWhatTheirRowsCost) {
  PageSite site(reportOptions());
  site.db()->execScript(kGenerateRows);
  catchUp(site);
  const auto db = site.db();
  struct Table {
    std::string_view gramRows;
    std::string_view count;
    bool log;
  };
  for (const Table& table :
       {Table{store::sql::kLogGramRows, store::sql::kCountLogSearchFiltered, true},
        Table{store::sql::kBookGramRows, store::sql::kCountBooksSearched, false}}) {
    SCOPED_TRACE(table.log ? "log" : "books");
    // The pages read and the rows counted by the search for `keyword`, and LIKE's count.
    const auto search = [&](const std::string& keyword) {
      const std::string pattern = store::containsPattern(keyword);
      store::KeywordSearch search = store::keywordSearch(keyword);
      const std::int64_t before = db->pagesRead();
      store::chooseRarestTrigrams(*db, table.gramRows, search);
      const store::Params params =
          table.log ? store::Params{nullptr, nullptr, nullptr, pattern, search.match}
                    : store::Params{search.match, pattern, pattern};
      const auto count = db->stepQuery(table.count, params)->at("count(*)").get<std::int64_t>();
      const std::int64_t pages = db->pagesRead() - before;
      const auto like = db->stepQuery(table.log ? std::string_view(store::sql::kCountLogFiltered)
                                                : store::sql::kCountBooksFiltered,
                                      table.log ? store::Params{nullptr, nullptr, nullptr, pattern}
                                                : store::Params{pattern, pattern})
                            ->at("count(*)")
                            .get<std::int64_t>();
      EXPECT_EQ(count, like) << keyword.size();
      return std::pair{pages, count};
    };
    const auto [fourZeros, fourZerosRows] = search("0000");
    ASSERT_GT(fourZerosRows, 100);
    for (const std::string& keyword :
         {std::string(1000, '0'), std::string(300, '0'), std::string(12, '0')}) {
      EXPECT_LE(search(keyword).first, 2 * fourZeros) << keyword.size();
    }
    // Seven distinct trigrams, four asked: no more pages than a keyword of four trigrams.
    const auto [manyTrigrams, manyRows] = search("0000007919000000791900");
    const auto [someTrigrams, someRows] = search("00000079");
    EXPECT_LE(manyTrigrams, 2 * someTrigrams);
    EXPECT_LE(manyRows, someRows);
  }
}

}  // namespace
