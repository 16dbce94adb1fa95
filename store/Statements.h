// The catalogue: every SQL text the system runs, named by what it does, with the helpers that shape
// request text into bound values. Pages pass these to Database with every value bound to the "?"
// placeholders in their order; no SQL text exists anywhere else. Stateless: any thread may use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SearchSql.h"  // made by the build from the searched columns (store/SearchSql.cmake)
#include "store/Database.h"

namespace store {

// The row number that request text addresses: decimal digits only (no sign, no blanks) within
// int64_t, else nullopt. "05" addresses row 5.
std::optional<std::int64_t> parseRowNumber(std::string_view text);

// parseRowNumber as a bound value: a text that is no number binds NULL, which equals no row and
// differs from every row under "IS NOT".
Param rowNumberParam(std::string_view text);

// The LIKE pattern of the keyword filter: "%" + keyword + "%". A "%" or "_" inside the keyword
// stays a wildcard; ASCII letters match regardless of case.
std::string containsPattern(std::string_view keyword);

// How the search indexes find the rows whose columns hold a keyword, as LIKE with
// containsPattern(keyword) finds them.
struct KeywordSearch {
  enum class Kind {
    kNone,      // no keyword: no filter
    kScan,      // no index answers it (a wildcard, a NUL, text that is not UTF-8, very long): LIKE
    kGrams,     // one or two characters: the gram tables count them, LIKE finds them
    kTrigrams,  // three characters or more: the trigram indexes find them
  };
  Kind kind = Kind::kNone;
  // kGrams: the keyword as the gram tables hold it (ASCII letters in lower case).
  std::string gram;
  // kTrigrams: the keyword's distinct trigrams as the trigram indexes hold them, in order.
  std::vector<std::string> trigrams;
  // kTrigrams: the FTS5 query for the trigrams asked for: all of them, or those that
  // chooseRarestTrigrams() kept.
  std::string match;
  // kTrigrams: whether the query finds exactly the rows LIKE finds (three characters: one
  // trigram). A longer keyword's trigrams may sit apart, so LIKE still checks what it finds.
  bool exact = false;
};

// The way to search for `keyword`.
KeywordSearch keywordSearch(std::string_view keyword);

// At most this many of a keyword's trigrams are asked of a trigram index: each one asked reads
// its list of rows, so more would make a long keyword cost more than the rows LIKE then checks.
inline constexpr std::size_t kMaxAskedTrigrams = 4;

// Narrows a kTrigrams search's match to the kMaxAskedTrigrams trigrams that are likely rarest:
// those of the fewest rows by the counts of their pieces of two characters, read with
// `gramRowsSql` (sql::kLogGramRows or sql::kBookGramRows). LIKE then checks what they find.
void chooseRarestTrigrams(Database& db, std::string_view gramRowsSql, KeywordSearch& search);

namespace sql {

// OperationLog.Operation values.
inline constexpr std::string_view kOperationLend = "借出";
inline constexpr std::string_view kOperationReturn = "归还";
// An undo row; it names the undone event in UndoOf.
inline constexpr std::string_view kOperationUndo = "撤销";

// Count statements name their single column "count(*)"; read it under that name.
inline constexpr std::string_view kCountColumn = "count(*)";

// ---- Sign-in ----

inline constexpr std::string_view kFindOperator =
    "SELECT Name, Password, Role FROM Operators WHERE CID = ?";
// The operator's own password over the one-time one, only while that one is still stored (the
// administrator may have reset it meanwhile). Params: digest, staff number, one-time digest.
inline constexpr std::string_view kStoreChosenPassword =
    "UPDATE Operators SET Password = ? WHERE CID = ? AND Password = ?";
// The role of a signed-in operator's staff number, read on every request: no row when the
// operator was deleted, so that a deleted or demoted operator loses the rights at once.
inline constexpr std::string_view kOperatorRole = "SELECT Role FROM Operators WHERE CID = ?";

// ---- Lending, return and name lookup ----

inline constexpr std::string_view kLookupName =
    "SELECT Name, TimeBorrow FROM UsrList WHERE CID = ?";
inline constexpr std::string_view kBookState = "SELECT TimeBorrow FROM UsrList WHERE CID = ?";
// Who holds a lent-out book: the newest lending (kOperationLend) of the book whose time is the
// book's TimeBorrow, the lending that put the book out.
inline constexpr std::string_view kBookHolder =
    "SELECT CIDBorrow, NameBorrow FROM OperationLog WHERE CIDBook = ? AND Operation = ? "
    "AND TimeOP = ? ORDER BY AutoID DESC LIMIT 1";
inline constexpr std::string_view kLendOut =
    "UPDATE UsrList SET TimeBorrow = ?, BorrowReason = ? WHERE CID = ?";
// Empty text, not NULL: a returned book is told apart from a never-lent one.
inline constexpr std::string_view kTakeBack =
    "UPDATE UsrList SET TimeBorrow = '', BorrowReason = '' WHERE CID = ?";
// Operation is bound too (kOperationLend): values are never spliced, constants included.
inline constexpr std::string_view kLogLending =
    "INSERT INTO OperationLog (CIDBook, NameBook, CIDOperator, NameOperator, CIDBorrow, "
    "NameBorrow, Operation, TimeOP, BorrowReason, Signature) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Without BorrowReason, which a return leaves NULL; Operation is kOperationReturn.
inline constexpr std::string_view kLogReturn =
    "INSERT INTO OperationLog (CIDBook, NameBook, CIDOperator, NameOperator, CIDBorrow, "
    "NameBorrow, Operation, TimeOP, Signature) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";

// ---- Record-book list (viewbooks) and administration list (adminusers) ----
// The Filtered forms take the keyword filter's two patterns first, both containsPattern(keyword);
// pages use them only when the keyword is not empty. A negative offset reads from the first row.

inline constexpr std::string_view kCountBooks = "SELECT count(*) FROM UsrList";
inline constexpr std::string_view kCountBooksFiltered =
    "SELECT count(*) FROM UsrList WHERE (Name LIKE ? OR CID LIKE ?)";
// The page's row numbers come from the TimeBorrow index alone, so the rows skipped to reach a late
// page are never read from the table; only the page's own rows are, then put back in order.
inline constexpr std::string_view kPageBooks =
    "SELECT AutoID, CID, Name, Mobile, TimeBorrow, BorrowReason FROM UsrList "
    "WHERE AutoID IN (SELECT AutoID FROM UsrList "
    "ORDER BY TimeBorrow DESC, AutoID DESC LIMIT ? OFFSET ?) "
    "ORDER BY TimeBorrow DESC, AutoID DESC";
// kPageBooks read from the list's far end, as the Backward forms below.
inline constexpr std::string_view kPageBooksBackward =
    "SELECT AutoID, CID, Name, Mobile, TimeBorrow, BorrowReason FROM UsrList "
    "WHERE AutoID IN (SELECT AutoID FROM UsrList "
    "ORDER BY TimeBorrow ASC, AutoID ASC LIMIT ? OFFSET ?) "
    "ORDER BY TimeBorrow DESC, AutoID DESC";
// The keyword forms walk the index that holds Name and CID, so a row that does not match is never
// read from the table.
inline constexpr std::string_view kPageBooksFiltered =
    "SELECT AutoID, CID, Name, Mobile, TimeBorrow, BorrowReason FROM UsrList "
    "INDEXED BY UsrListTimeBorrowNameCID "
    "WHERE (Name LIKE ? OR CID LIKE ?) ORDER BY TimeBorrow DESC LIMIT ? OFFSET ?";
inline constexpr std::string_view kAdminPageBooks =
    "SELECT AutoID, CID, RID, Name, Mobile FROM UsrList ORDER BY AutoID DESC LIMIT ? OFFSET ?";
// The books of the administrator's list under its keyword filter (none: every book), in the
// list's order, at most ?3 of them: what labels.vexa prints.
inline constexpr std::string_view kLabelBooks =
    "SELECT CID, Name FROM UsrList WHERE (?1 = '' OR Name LIKE ?2 OR CID LIKE ?2) "
    "ORDER BY AutoID DESC LIMIT ?3";
inline constexpr std::string_view kCountLabelBooks =
    "SELECT count(*) FROM UsrList WHERE (?1 = '' OR Name LIKE ?2 OR CID LIKE ?2)";
inline constexpr std::string_view kAdminPageBooksBackward =
    "SELECT * FROM (SELECT AutoID, CID, RID, Name, Mobile FROM UsrList "
    "ORDER BY AutoID ASC LIMIT ? OFFSET ?) ORDER BY AutoID DESC";
inline constexpr std::string_view kAdminPageBooksFiltered =
    "SELECT AutoID, CID, RID, Name, Mobile FROM UsrList "
    "WHERE (Name LIKE ? OR CID LIKE ?) ORDER BY AutoID DESC LIMIT ? OFFSET ?";
// The Filtered page forms read from the list's far end, for a page nearer that end: the same
// parameters, the offset counted from the end; the rows come in the list's order.
inline constexpr std::string_view kPageBooksFilteredBackward =
    "SELECT * FROM (SELECT AutoID, CID, Name, Mobile, TimeBorrow, BorrowReason FROM UsrList "
    "INDEXED BY UsrListTimeBorrowNameCID "
    "WHERE (Name LIKE ? OR CID LIKE ?) ORDER BY TimeBorrow ASC, AutoID ASC LIMIT ? OFFSET ?) "
    "ORDER BY TimeBorrow DESC, AutoID DESC";
inline constexpr std::string_view kAdminPageBooksFilteredBackward =
    "SELECT * FROM (SELECT AutoID, CID, RID, Name, Mobile FROM UsrList "
    "WHERE (Name LIKE ? OR CID LIKE ?) ORDER BY AutoID ASC LIMIT ? OFFSET ?) ORDER BY AutoID DESC";
// With the keyword search: the Gram form counts a KeywordSearch::gram's rows; the Searched forms
// take the KeywordSearch::match first, then the keyword filter's two patterns, which check every
// row the trigram index finds.
inline constexpr std::string_view kCountBookGram =
    "SELECT coalesce((SELECT rows FROM BookGram WHERE gram = ?), 0) AS \"count(*)\"";
// The rows of each piece of one or two characters in the JSON array ?, for
// chooseRarestTrigrams (the log's: kLogGramRows).
inline constexpr std::string_view kBookGramRows =
    "SELECT gram, rows FROM BookGram WHERE gram IN (SELECT value FROM json_each(?))";
inline constexpr std::string_view kCountBooksSearched =
    "SELECT count(*) FROM UsrList WHERE AutoID IN "
    "(SELECT rowid FROM BookSearch WHERE BookSearch MATCH ?) AND (Name LIKE ? OR CID LIKE ?)";
inline constexpr std::string_view kPageBooksSearched =
    "SELECT AutoID, CID, Name, Mobile, TimeBorrow, BorrowReason FROM UsrList WHERE AutoID IN "
    "(SELECT rowid FROM BookSearch WHERE BookSearch MATCH ?) AND (Name LIKE ? OR CID LIKE ?) "
    "ORDER BY TimeBorrow DESC, AutoID DESC LIMIT ? OFFSET ?";
inline constexpr std::string_view kAdminPageBooksSearched =
    "SELECT AutoID, CID, RID, Name, Mobile FROM UsrList WHERE AutoID IN "
    "(SELECT rowid FROM BookSearch WHERE BookSearch MATCH ?) AND (Name LIKE ? OR CID LIKE ?) "
    "ORDER BY AutoID DESC LIMIT ? OFFSET ?";

// ---- A book's history (viewdetail) ----
// Every page of the log reads, per event, UndoOf (on an undo row: the event it undid) and
// UndoneBy (on an undone event: the undo row's AutoID; NULL while the event stands).

#define RB_LOG_UNDONE_BY \
  "(SELECT u.AutoID FROM OperationLog AS u WHERE u.UndoOf = OperationLog.AutoID) AS UndoneBy "
#define RB_LOG_UNDO_COLUMNS "UndoOf, " RB_LOG_UNDONE_BY

inline constexpr std::string_view kCountHistory =
    "SELECT count(*) FROM OperationLog WHERE CIDBook = ?";
// On an undo row also the Operation it undid.
inline constexpr std::string_view kPageHistory =
    "SELECT AutoID, TimeOP, Operation, NameOperator, NameBorrow, BorrowReason, " RB_LOG_UNDO_COLUMNS
    ", (SELECT d.Operation FROM OperationLog AS d WHERE d.AutoID = OperationLog.UndoOf) "
    "AS UndoneOperation FROM OperationLog WHERE CIDBook = ? ORDER BY AutoID DESC LIMIT ? OFFSET ?";
// A renumbered book's history: the events of ?1, the JSON ranges of store::historyRanges, each a
// CIDBook and the AutoIDs (after, upTo] (null: no bound) of the book's events under it. Each
// range is read through the CIDBook index; IN keeps an event that two ranges hold once.
#define RB_HISTORY_RANGES                                                                          \
  "WHERE AutoID IN (SELECT e.AutoID FROM json_each(?1) AS r JOIN OperationLog AS e "               \
  "ON e.CIDBook = json_extract(r.value, '$.cid') "                                                 \
  "AND (json_extract(r.value, '$.after') IS NULL OR e.AutoID > json_extract(r.value, '$.after')) " \
  "AND (json_extract(r.value, '$.upTo') IS NULL OR e.AutoID <= json_extract(r.value, '$.upTo'))) "
inline constexpr std::string_view kCountHistoryRanges =
    "SELECT count(*) FROM OperationLog " RB_HISTORY_RANGES;
inline constexpr std::string_view kPageHistoryRanges =
    "SELECT AutoID, CIDBook, TimeOP, Operation, NameOperator, NameBorrow, "
    "BorrowReason, " RB_LOG_UNDO_COLUMNS
    ", (SELECT d.Operation FROM OperationLog AS d WHERE d.AutoID = OperationLog.UndoOf) "
    "AS UndoneOperation FROM OperationLog " RB_HISTORY_RANGES
    "ORDER BY AutoID DESC LIMIT ? OFFSET ?";
#undef RB_HISTORY_RANGES

// ---- Operation log (operationlog) ----

inline constexpr std::string_view kCountLog = "SELECT count(*) FROM OperationLog";
// The kept count of the events (LogCount, kept by the triggers LogCount*, store/indexes.sql) as
// "count(*)", how many of those triggers exist (all kLogCountTriggers, or the count may be off),
// and the first and last event's AutoID.
inline constexpr std::string_view kKeptLogCount =
    "SELECT (SELECT rows FROM LogCount) AS \"count(*)\", "
    "(SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name IN "
    "('LogCountBeforeInsert', 'LogCountInsert', 'LogCountDelete', 'LogCountBeforeUpdate', "
    "'LogCountUpdate')) AS triggers, "
    "(SELECT min(AutoID) FROM OperationLog) AS first, "
    "(SELECT max(AutoID) FROM OperationLog) AS last";
inline constexpr std::int64_t kLogCountTriggers = 5;
inline constexpr std::string_view kPageLog =
    "SELECT AutoID, TimeOP, Operation, CIDBook, NameBook, NameOperator, CIDBorrow, NameBorrow, "
    "BorrowReason, " RB_LOG_UNDO_COLUMNS "FROM OperationLog ORDER BY AutoID DESC LIMIT ? OFFSET ?";
// kPageLog read from the oldest end, as kPageLogFilteredBackward.
inline constexpr std::string_view kPageLogBackward =
    "SELECT * FROM (SELECT AutoID, TimeOP, Operation, CIDBook, NameBook, NameOperator, "
    "CIDBorrow, NameBorrow, BorrowReason, " RB_LOG_UNDO_COLUMNS
    "FROM OperationLog ORDER BY AutoID ASC LIMIT ? OFFSET ?) ORDER BY AutoID DESC";
// The events (?1, ?2], newest first: a page of a log whose AutoIDs have no gap.
inline constexpr std::string_view kPageLogRange =
    "SELECT AutoID, TimeOP, Operation, CIDBook, NameBook, NameOperator, CIDBorrow, NameBorrow, "
    "BorrowReason, " RB_LOG_UNDO_COLUMNS
    "FROM OperationLog WHERE AutoID > ?1 AND AutoID <= ?2 ORDER BY AutoID DESC";

// ---- Filtered operation log (operationlog with filters, its CSV export and activity) ----
// The four filter values are bound as ?1 to ?4, each NULL when that filter is not set: the first
// day "YYYY-MM-DD" and the last day followed by "~" (so a whole last day counts, whatever its
// seconds, even 9999-12-31), the Operation, and containsPattern(keyword) matched against the
// numbers and names of book, operator and borrower. A day compares with a date-time text as its
// midnight does.

#define RB_LOG_FILTER_REST                                                         \
  "AND (?3 IS NULL OR Operation = ?3) "                                            \
  "AND (?4 IS NULL OR CIDBook LIKE ?4 OR NameBook LIKE ?4 OR CIDOperator LIKE ?4 " \
  "OR NameOperator LIKE ?4 OR CIDBorrow LIKE ?4 OR NameBorrow LIKE ?4) "
#define RB_LOG_FILTER \
  "WHERE (?1 IS NULL OR TimeOP >= ?1) AND (?2 IS NULL OR TimeOP < ?2) " RB_LOG_FILTER_REST

inline constexpr std::string_view kCountLogFiltered =
    "SELECT count(*) FROM OperationLog " RB_LOG_FILTER;
inline constexpr std::string_view kPageLogFiltered =
    "SELECT AutoID, TimeOP, Operation, CIDBook, NameBook, NameOperator, CIDBorrow, NameBorrow, "
    "BorrowReason, " RB_LOG_UNDO_COLUMNS "FROM OperationLog " RB_LOG_FILTER
    "ORDER BY AutoID DESC LIMIT ? OFFSET ?";
// kPageLogFiltered read from the oldest end, for a page nearer that end: the same parameters, the
// offset counted from the end; the rows come newest first.
inline constexpr std::string_view kPageLogFilteredBackward =
    "SELECT * FROM (SELECT AutoID, TimeOP, Operation, CIDBook, NameBook, NameOperator, "
    "CIDBorrow, NameBorrow, BorrowReason, " RB_LOG_UNDO_COLUMNS "FROM OperationLog " RB_LOG_FILTER
    "ORDER BY AutoID ASC LIMIT ? OFFSET ?) "
    "ORDER BY AutoID DESC";
// With the keyword search. The log's search indexes cover the events up to LogSearchMark.upto;
// the events past it (the tail, the newest, not yet indexed) are read with LIKE, so every answer
// is the index's part and the tail's. The keyword alone: kCountLogGram takes a
// KeywordSearch::gram and the keyword's pattern; kCountLogSearch and kPageLogSearch(Backward) take
// an exact KeywordSearch::match and the pattern, the pages then the limit and the offset (from the
// newest or the oldest end). Any other filter: the SearchFiltered forms take ?1 to ?4 as above and
// the match as ?5; LIKE checks every row the index finds and every row of the tail.
#define RB_LOG_TAIL "AutoID > (SELECT upto FROM LogSearchMark) "
#define RB_LOG_KEYWORD_2                                                                     \
  "AND (CIDBook LIKE ?2 OR NameBook LIKE ?2 OR CIDOperator LIKE ?2 OR NameOperator LIKE ?2 " \
  "OR CIDBorrow LIKE ?2 OR NameBorrow LIKE ?2) "
#define RB_LOG_SEARCH_IDS(order)                                                     \
  "SELECT AutoID FROM OperationLog WHERE " RB_LOG_TAIL RB_LOG_KEYWORD_2              \
  "UNION ALL SELECT rowid FROM LogSearch WHERE LogSearch MATCH ?1 ORDER BY 1 " order \
  " "                                                                                \
  "LIMIT ? OFFSET ?"
inline constexpr std::string_view kCountLogGram =
    "SELECT coalesce((SELECT rows FROM LogGram WHERE gram = ?1), 0) + "
    "(SELECT count(*) FROM OperationLog WHERE " RB_LOG_TAIL RB_LOG_KEYWORD_2 ") AS \"count(*)\"";
inline constexpr std::string_view kLogGramRows =
    "SELECT gram, rows FROM LogGram WHERE gram IN (SELECT value FROM json_each(?))";
inline constexpr std::string_view kCountLogSearch =
    "SELECT (SELECT count(*) FROM LogSearch WHERE LogSearch MATCH ?1) + "
    "(SELECT count(*) FROM OperationLog WHERE " RB_LOG_TAIL RB_LOG_KEYWORD_2 ") AS \"count(*)\"";
inline constexpr std::string_view kPageLogSearch =
    "SELECT AutoID, TimeOP, Operation, CIDBook, NameBook, NameOperator, CIDBorrow, NameBorrow, "
    "BorrowReason, " RB_LOG_UNDO_COLUMNS
    "FROM OperationLog WHERE AutoID IN (" RB_LOG_SEARCH_IDS("DESC") ") "
    "ORDER BY AutoID DESC";
inline constexpr std::string_view kPageLogSearchBackward =
    "SELECT AutoID, TimeOP, Operation, CIDBook, NameBook, NameOperator, CIDBorrow, NameBorrow, "
    "BorrowReason, " RB_LOG_UNDO_COLUMNS
    "FROM OperationLog WHERE AutoID IN (" RB_LOG_SEARCH_IDS("ASC") ") "
    "ORDER BY AutoID DESC";
#define RB_LOG_SEARCH_CANDIDATES                                         \
  "AND AutoID IN (SELECT rowid FROM LogSearch WHERE LogSearch MATCH ?5 " \
  "UNION ALL SELECT AutoID FROM OperationLog WHERE " RB_LOG_TAIL ") "
inline constexpr std::string_view kCountLogSearchFiltered =
    "SELECT count(*) FROM OperationLog " RB_LOG_FILTER RB_LOG_SEARCH_CANDIDATES;
inline constexpr std::string_view kPageLogSearchFiltered =
    "SELECT AutoID, TimeOP, Operation, CIDBook, NameBook, NameOperator, CIDBorrow, NameBorrow, "
    "BorrowReason, " RB_LOG_UNDO_COLUMNS "FROM OperationLog " RB_LOG_FILTER RB_LOG_SEARCH_CANDIDATES
    "ORDER BY AutoID DESC LIMIT ? OFFSET ?";
inline constexpr std::string_view kPageLogSearchFilteredBackward =
    "SELECT * FROM (SELECT AutoID, TimeOP, Operation, CIDBook, NameBook, NameOperator, "
    "CIDBorrow, NameBorrow, BorrowReason, " RB_LOG_UNDO_COLUMNS
    "FROM OperationLog " RB_LOG_FILTER RB_LOG_SEARCH_CANDIDATES
    "ORDER BY AutoID ASC LIMIT ? OFFSET ?) ORDER BY AutoID DESC";
// Every matching event, for the export: read row by row, never whole; the columns in the order of
// the file's fields.
inline constexpr std::string_view kExportLog =
    "SELECT AutoID, TimeOP, CIDBook, NameBook, Operation, CIDOperator, NameOperator, CIDBorrow, "
    "NameBorrow, BorrowReason, UndoOf, " RB_LOG_UNDONE_BY "FROM OperationLog " RB_LOG_FILTER
    "ORDER BY AutoID DESC";
// The print view's rows: kExportLog's, at most ?5 of them.
inline constexpr std::string_view kPrintLog =
    "SELECT AutoID, TimeOP, CIDBook, NameBook, Operation, CIDOperator, NameOperator, CIDBorrow, "
    "NameBorrow, BorrowReason, UndoOf, " RB_LOG_UNDONE_BY "FROM OperationLog " RB_LOG_FILTER
    "ORDER BY AutoID DESC LIMIT ?5";
// Events per day and operation (columns Day, Operation and count(*)) of a range that is always
// set, so that the TimeOP index reads only that range.
inline constexpr std::string_view kLogPerDay =
    "SELECT substr(TimeOP, 1, 10) AS Day, Operation, count(*) FROM OperationLog "
    "WHERE TimeOP >= ?1 AND TimeOP < ?2 " RB_LOG_FILTER_REST
    "AND NOT EXISTS (SELECT 1 FROM OperationLog AS u WHERE u.UndoOf = OperationLog.AutoID) "
    "GROUP BY Day, Operation";

#undef RB_LOG_FILTER
#undef RB_LOG_FILTER_REST
#undef RB_LOG_UNDO_COLUMNS
#undef RB_LOG_UNDONE_BY

// ---- Undo of an event (undoevent) ----
// An event stands while it is no undo row and no undo row names it. A book's newest standing
// event is the only one that may be undone; the one before it gives the state an undo restores.

#define RB_STANDING_EVENTS                                                  \
  "FROM OperationLog WHERE CIDBook = ?1 AND UndoOf IS NULL AND NOT EXISTS " \
  "(SELECT 1 FROM OperationLog AS u WHERE u.UndoOf = OperationLog.AutoID) "
inline constexpr std::string_view kNewestStandingEvent =
    "SELECT AutoID, Operation, TimeOP, NameBorrow " RB_STANDING_EVENTS
    "ORDER BY AutoID DESC LIMIT 1";
// The standing event of book ?1 just before event ?2.
inline constexpr std::string_view kStandingEventBefore =
    "SELECT Operation, TimeOP, BorrowReason " RB_STANDING_EVENTS
    "AND AutoID < ?2 ORDER BY AutoID DESC LIMIT 1";
inline constexpr std::string_view kEventToUndo =
    "SELECT CIDBook, NameBook, CIDBorrow, NameBorrow, Operation, TimeOP "
    "FROM OperationLog WHERE AutoID = ?";
// The undo row: book and borrower of the undone event, the undoer as the operator, the reason in
// BorrowReason, Operation kOperationUndo, UndoOf the undone event.
inline constexpr std::string_view kLogUndo =
    "INSERT INTO OperationLog (CIDBook, NameBook, CIDOperator, NameOperator, CIDBorrow, "
    "NameBorrow, Operation, TimeOP, BorrowReason, Signature, UndoOf) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

#undef RB_STANDING_EVENTS

// ---- Lending state of the books (overdue marking, activity, export) ----
// A lent-out book has a TimeBorrow greater than ''. "Overdue" is bound as the first day that no
// longer counts as overdue: a book is overdue when its TimeBorrow lies before that day's midnight.
// Who holds a book is told by its newest lending in the log (Operation bound as kOperationLend);
// a person holds the lent-out books whose newest lending names them, by whole number or name.

// The condition that the UsrList row is held now by the person `who` names; `lend` is the bound
// kOperationLend. The borrower indexes find the person's books, the CIDBook index the newest lend.
// An undone lending put nobody in possession: the undo rows are few, and the partial index on
// UndoOf holds only them.
#define RB_NOT_UNDONE "AutoID NOT IN (SELECT UndoOf FROM OperationLog WHERE UndoOf IS NOT NULL)"
#define RB_HELD_BY(who, lend)                                                                  \
  "(TimeBorrow > '' AND CID IN (SELECT CIDBook FROM OperationLog WHERE CIDBorrow = " who       \
  " OR NameBorrow = " who ") AND (SELECT CIDBorrow = " who " OR NameBorrow = " who             \
  " FROM OperationLog WHERE CIDBook = UsrList.CID AND Operation = " lend " AND " RB_NOT_UNDONE \
  " ORDER BY AutoID DESC LIMIT 1))"

inline constexpr std::string_view kCountLentBooks =
    "SELECT count(*) FROM UsrList WHERE TimeBorrow > ''";
inline constexpr std::string_view kCountOverdueBooks =
    "SELECT count(*) FROM UsrList WHERE TimeBorrow > '' AND TimeBorrow < ?";
// The overdue books alone, with the keyword filter when ?2 is not empty (?3 is its pattern, ?4
// kOperationLend for the books the person ?2 holds).
#define RB_OVERDUE_FILTER                                                                  \
  "WHERE TimeBorrow > '' AND TimeBorrow < ?1 AND (?2 = '' OR Name LIKE ?3 OR CID LIKE ?3 " \
  "OR " RB_HELD_BY("?2", "?4") ") "
inline constexpr std::string_view kCountOverdueBooksFiltered =
    "SELECT count(*) FROM UsrList " RB_OVERDUE_FILTER;
inline constexpr std::string_view kPageOverdueBooks =
    "SELECT AutoID, CID, Name, Mobile, TimeBorrow, BorrowReason FROM UsrList " RB_OVERDUE_FILTER
    "ORDER BY TimeBorrow DESC LIMIT ? OFFSET ?";
#undef RB_OVERDUE_FILTER
// The printed sheet of the books out: all of them when ?1 is NULL, else the overdue ones, with
// the keyword filter of the overdue view; at most ?5 rows, and their count.
#define RB_PRINT_FILTER                                                                     \
  "WHERE TimeBorrow > '' AND (?1 IS NULL OR TimeBorrow < ?1) AND (?2 = '' OR Name LIKE ?3 " \
  "OR CID LIKE ?3 OR " RB_HELD_BY("?2", "?4") ") "
inline constexpr std::string_view kPrintLentBooks =
    "SELECT AutoID, CID, Name, Mobile, TimeBorrow, BorrowReason FROM UsrList " RB_PRINT_FILTER
    "ORDER BY TimeBorrow DESC, AutoID DESC LIMIT ?5";
inline constexpr std::string_view kCountPrintLentBooks =
    "SELECT count(*) FROM UsrList " RB_PRINT_FILTER;
#undef RB_PRINT_FILTER
// How many books the person ?1 holds (?2 kOperationLend).
inline constexpr std::string_view kCountBooksHeld =
    "SELECT count(*) FROM UsrList WHERE " RB_HELD_BY("?1", "?2");
// The keyword filter widened by the books the person holds: ?1 the pattern, ?2 the keyword, ?3
// kOperationLend. Read row by row like the filter without the search indexes.
#define RB_BOOKS_OR_HELD "WHERE (Name LIKE ?1 OR CID LIKE ?1 OR " RB_HELD_BY("?2", "?3") ") "
inline constexpr std::string_view kCountBooksOrHeld =
    "SELECT count(*) FROM UsrList " RB_BOOKS_OR_HELD;
inline constexpr std::string_view kPageBooksOrHeld =
    "SELECT AutoID, CID, Name, Mobile, TimeBorrow, BorrowReason FROM UsrList " RB_BOOKS_OR_HELD
    "ORDER BY TimeBorrow DESC, AutoID DESC LIMIT ? OFFSET ?";
#undef RB_BOOKS_OR_HELD
// The newest lending of book ?1 (?2 kOperationLend): the borrower's number, name and the phone of
// the borrower's own record book, if any, and the time it went out.
inline constexpr std::string_view kNewestLend =
    "SELECT CIDBorrow, NameBorrow, TimeOP, "
    "(SELECT Mobile FROM UsrList WHERE CID = Lend.CIDBorrow LIMIT 1) AS BorrowerMobile "
    "FROM OperationLog AS Lend WHERE CIDBook = ?1 AND Operation = ?2 AND " RB_NOT_UNDONE
    " ORDER BY AutoID DESC LIMIT 1";
// Every book of the list in its order, for the export, with its holder as kNewestLend gives it;
// the keyword filter when ?1 is not empty (?2 its pattern), the overdue books alone when ?3 is not
// NULL; ?4 kOperationLend.
inline constexpr std::string_view kExportBooks =
    "SELECT UsrList.CID AS CID, UsrList.Name AS Name, UsrList.TimeBorrow AS TimeBorrow, "
    "UsrList.BorrowReason AS BorrowReason, Lend.CIDBorrow AS CIDBorrow, "
    "Lend.NameBorrow AS NameBorrow, "
    "(SELECT Mobile FROM UsrList AS Person WHERE Person.CID = Lend.CIDBorrow LIMIT 1) "
    "AS BorrowerMobile FROM UsrList LEFT JOIN OperationLog AS Lend ON UsrList.TimeBorrow > '' "
    "AND Lend.AutoID = (SELECT AutoID FROM OperationLog WHERE CIDBook = UsrList.CID "
    "AND Operation = ?4 AND " RB_NOT_UNDONE " ORDER BY AutoID DESC LIMIT 1) "
    "WHERE (?1 = '' OR Name LIKE ?2 OR UsrList.CID LIKE ?2 OR " RB_HELD_BY("?1", "?4") ") "
    "AND (?3 IS NULL OR (TimeBorrow > '' AND TimeBorrow < ?3)) ORDER BY TimeBorrow DESC";
#undef RB_HELD_BY
#undef RB_NOT_UNDONE

// ---- Record-book administration (adminusersaction) ----
// Row numbers are bound with rowNumberParam.

// The row as an edit or a delete finds it, for the administration log.
inline constexpr std::string_view kBookByRow = "SELECT * FROM UsrList WHERE AutoID = ?";
inline constexpr std::string_view kBookRowNumber = "SELECT AutoID FROM UsrList WHERE CID = ?";

// "IS NOT" so that a NULL row number (no number) differs from every row.
inline constexpr std::string_view kBookDuplicateOnEdit =
    "SELECT * FROM UsrList WHERE CID = ? AND AutoID IS NOT ?";
inline constexpr std::string_view kEditBook =
    "UPDATE UsrList SET CID = ?, RID = ?, Name = ?, Mobile = ? WHERE AutoID = ?";
inline constexpr std::string_view kBookDuplicateOnAdd = "SELECT * FROM UsrList WHERE CID = ?";
// TimeBorrow and BorrowReason stay NULL: a new book is on the shelf.
inline constexpr std::string_view kAddBook =
    "INSERT INTO UsrList (CID, RID, Name, Mobile) VALUES (?, ?, ?, ?)";
inline constexpr std::string_view kNewBookRowNumber = kBookRowNumber;
inline constexpr std::string_view kDeleteBook = "DELETE FROM UsrList WHERE AutoID = ?";
inline constexpr std::string_view kBookLentOutByRow =
    "SELECT 1 FROM UsrList WHERE AutoID = ? AND TimeBorrow > ''";
// Whether row ?1 is lent out under a number other than ?2: renumbering it would part the book
// from its lending, whose return is found by number.
inline constexpr std::string_view kBookLentOutUnderOtherNumber =
    "SELECT 1 FROM UsrList WHERE AutoID = ?1 AND TimeBorrow > '' AND CID IS NOT ?2";
// The import: a book's fields by its number, in the order of kAddBook; and their change, the
// number last. The lending columns stay as they are: a book that is out stays out.
inline constexpr std::string_view kImportFindBook =
    "SELECT CID, RID, Name, Mobile FROM UsrList WHERE CID = ? ORDER BY AutoID LIMIT 1";
inline constexpr std::string_view kImportChangeBook =
    "UPDATE UsrList SET RID = ?, Name = ?, Mobile = ? WHERE CID = ?";

// ---- Borrowers (adminborrowers, adminborrowersaction, getnamebycid) ----
// The Filtered forms take the keyword filter's pattern twice, as the book list's do.

inline constexpr std::string_view kLookupBorrower = "SELECT Name FROM Borrowers WHERE CID = ?";
inline constexpr std::string_view kCountBorrowers = "SELECT count(*) FROM Borrowers";
inline constexpr std::string_view kCountBorrowersFiltered =
    "SELECT count(*) FROM Borrowers WHERE (Name LIKE ? OR CID LIKE ?)";
inline constexpr std::string_view kPageBorrowers =
    "SELECT AutoID, CID, Name, Department, Mobile FROM Borrowers ORDER BY AutoID DESC "
    "LIMIT ? OFFSET ?";
inline constexpr std::string_view kPageBorrowersFiltered =
    "SELECT AutoID, CID, Name, Department, Mobile FROM Borrowers "
    "WHERE (Name LIKE ? OR CID LIKE ?) ORDER BY AutoID DESC LIMIT ? OFFSET ?";
// "IS NOT" as in kBookDuplicateOnEdit.
inline constexpr std::string_view kBorrowerDuplicateOnEdit =
    "SELECT * FROM Borrowers WHERE CID = ? AND AutoID IS NOT ?";
inline constexpr std::string_view kEditBorrower =
    "UPDATE Borrowers SET CID = ?, Name = ?, Department = ?, Mobile = ? WHERE AutoID = ?";
inline constexpr std::string_view kBorrowerDuplicateOnAdd = "SELECT * FROM Borrowers WHERE CID = ?";
inline constexpr std::string_view kAddBorrower =
    "INSERT INTO Borrowers (CID, Name, Department, Mobile) VALUES (?, ?, ?, ?)";
inline constexpr std::string_view kNewBorrowerRowNumber =
    "SELECT AutoID FROM Borrowers WHERE CID = ?";
inline constexpr std::string_view kDeleteBorrower = "DELETE FROM Borrowers WHERE AutoID = ?";
// The import, as kImportFindBook and kImportChangeBook.
inline constexpr std::string_view kImportFindBorrower =
    "SELECT CID, Name, Department, Mobile FROM Borrowers WHERE CID = ? ORDER BY AutoID LIMIT 1";
inline constexpr std::string_view kImportChangeBorrower =
    "UPDATE Borrowers SET Name = ?, Department = ?, Mobile = ? WHERE CID = ?";
inline constexpr std::string_view kBorrowerByRow = "SELECT * FROM Borrowers WHERE AutoID = ?";

// ---- Operator administration (adminoperators, adminoperatorsaction) ----

inline constexpr std::string_view kAllOperators =
    "SELECT AutoID, CID, Name, Password, Role FROM Operators ORDER BY AutoID ASC";
// "IS NOT" as in kBookDuplicateOnEdit.
inline constexpr std::string_view kOperatorDuplicateOnEdit =
    "SELECT * FROM Operators WHERE CID = ? AND AutoID IS NOT ?";
inline constexpr std::string_view kEditOperator =
    "UPDATE Operators SET CID = ?, Name = ?, Password = ?, Role = ? WHERE AutoID = ?";
inline constexpr std::string_view kOperatorDuplicateOnAdd = "SELECT * FROM Operators WHERE CID = ?";
inline constexpr std::string_view kAddOperator =
    "INSERT INTO Operators (CID, Name, Password) VALUES (?, ?, ?)";
inline constexpr std::string_view kAddOperatorInRole =
    "INSERT INTO Operators (CID, Name, Password, Role) VALUES (?, ?, ?, ?)";
inline constexpr std::string_view kNewOperatorRowNumber =
    "SELECT AutoID FROM Operators WHERE CID = ?";
inline constexpr std::string_view kDeleteOperator = "DELETE FROM Operators WHERE AutoID = ?";
inline constexpr std::string_view kOperatorByRow = "SELECT * FROM Operators WHERE AutoID = ?";
// The stored number, digest and role of the edited row, so that a password typed over it is
// stored as a digest, a new number does not keep a digest made with the old one, and an edit
// without a role keeps the stored one.
inline constexpr std::string_view kOperatorPassword =
    "SELECT CID, Password, Role FROM Operators WHERE AutoID = ?";

// ---- The administrator's own password (pages/AdminPassword) ----

inline constexpr std::string_view kReadSetting = "SELECT Value FROM Settings WHERE Name = ?";
inline constexpr std::string_view kWriteSetting =
    "INSERT OR REPLACE INTO Settings (Name, Value) VALUES (?, ?)";

// ---- The administration log (store/AdminLog, adminlog) ----

// Params: TimeOP, Actor, Action, TableName, RowID, RowKey, OldRowKey, OldValues, NewValues.
inline constexpr std::string_view kAppendAdminLog =
    "INSERT INTO AdminLog (TimeOP, Actor, Action, TableName, RowID, RowKey, OldRowKey, "
    "OldValues, NewValues, LogUpTo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "(SELECT coalesce(max(AutoID), 0) FROM OperationLog))";
// The adds (?3), deletes (?4) and renumberings of row ?2 of table ?1, oldest first.
inline constexpr std::string_view kBookNumberChanges =
    "SELECT OldRowKey, LogUpTo FROM AdminLog WHERE TableName = ?1 AND RowID = ?2 "
    "AND (Action IN (?3, ?4) OR OldRowKey IS NOT NULL) ORDER BY AutoID";
// The filter of the operation log's report over this log: ?1 to ?4 as there, the keyword matched
// against who, what and the values.
#define RB_ADMIN_LOG_FILTER                                                                    \
  "WHERE (?1 IS NULL OR TimeOP >= ?1) AND (?2 IS NULL OR TimeOP < ?2) "                        \
  "AND (?3 IS NULL OR Action = ?3) "                                                           \
  "AND (?4 IS NULL OR Actor LIKE ?4 OR Action LIKE ?4 OR TableName LIKE ?4 OR RowKey LIKE ?4 " \
  "OR OldRowKey LIKE ?4 OR OldValues LIKE ?4 OR NewValues LIKE ?4) "
#define RB_ADMIN_LOG_COLUMNS \
  "SELECT AutoID, TimeOP, Actor, Action, TableName, RowKey, OldRowKey, OldValues, NewValues "
inline constexpr std::string_view kCountAdminLog =
    "SELECT count(*) FROM AdminLog " RB_ADMIN_LOG_FILTER;
inline constexpr std::string_view kPageAdminLog = RB_ADMIN_LOG_COLUMNS
    "FROM AdminLog " RB_ADMIN_LOG_FILTER "ORDER BY AutoID DESC LIMIT ? OFFSET ?";
// Every matching row, for the export, read row by row; the columns in the order of the file's.
inline constexpr std::string_view kExportAdminLog =
    RB_ADMIN_LOG_COLUMNS "FROM AdminLog " RB_ADMIN_LOG_FILTER "ORDER BY AutoID DESC";
#undef RB_ADMIN_LOG_COLUMNS
#undef RB_ADMIN_LOG_FILTER

// ---- Schema and search indexes (store/Schema) ----

// Whether OperationLog has the column that older versions lack, and its addition.
inline constexpr std::string_view kLogHasUndoColumn =
    "SELECT 1 FROM pragma_table_info('OperationLog') WHERE name = 'UndoOf'";
inline constexpr std::string_view kAddLogUndoColumn =
    "ALTER TABLE OperationLog ADD COLUMN UndoOf INTEGER";
inline constexpr std::string_view kOperatorsHaveRoleColumn =
    "SELECT 1 FROM pragma_table_info('Operators') WHERE name = 'Role'";
inline constexpr std::string_view kAddOperatorsRoleColumn =
    "ALTER TABLE Operators ADD COLUMN Role TEXT NOT NULL DEFAULT 'operator'";

inline constexpr std::string_view kSchemaObject = "SELECT 1 FROM sqlite_master WHERE name = ?";
// How many of the search index objects exist; all do when it gives kSearchObjectCount.
inline constexpr std::string_view kCountSearchObjects =
    "SELECT count(*) FROM sqlite_master WHERE name IN (" RB_SEARCH_OBJECT_NAMES ")";
inline constexpr std::int64_t kSearchObjectCount = RB_SEARCH_OBJECT_COUNT;
// What store::searchIndexState holds against a database made afresh: the definitions of the
// search objects and of the trigram tables' own tables, the trigram tables' settings, and the
// rows of the log index's mark (one, a number).
inline constexpr std::string_view kSearchDefinitions =
    "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE name IN (" RB_SEARCH_OBJECT_NAMES
    ") OR name GLOB 'LogSearch_*' OR name GLOB 'BookSearch_*' ORDER BY name";
inline constexpr std::string_view kSearchSettings =
    "SELECT 'LogSearch', k, v FROM LogSearch_config "
    "UNION ALL SELECT 'BookSearch', k, v FROM BookSearch_config ORDER BY 1, 2";
// A trigram table is dropped only where its own tables and settings are whole: its settings
// made anew before (one statement per table, then each setting bound as key and value).
inline constexpr std::string_view kClearLogSearchSettings = "DELETE FROM LogSearch_config";
inline constexpr std::string_view kAddLogSearchSetting =
    "INSERT INTO LogSearch_config (k, v) VALUES (?, ?)";
inline constexpr std::string_view kClearBookSearchSettings = "DELETE FROM BookSearch_config";
inline constexpr std::string_view kAddBookSearchSetting =
    "INSERT INTO BookSearch_config (k, v) VALUES (?, ?)";
inline constexpr std::string_view kLogSearchMarks = "SELECT typeof(upto) FROM LogSearchMark";
inline constexpr std::string_view kDropSearchIndexes = RB_DROP_SEARCH_OBJECTS;
// The events (?1, ?2] with their searched columns as the index holds them.
#define RB_FOLDED_LOG_ROWS \
  "SELECT AutoID, " RB_FOLDED_LOG_COLUMNS " FROM OperationLog WHERE AutoID > ?1 AND AutoID <= ?2"
inline constexpr std::string_view kFoldedLogColumns = RB_FOLDED_LOG_ROWS;
inline constexpr std::string_view kFoldedBookColumns =
    "SELECT " RB_FOLDED_BOOK_COLUMNS " FROM UsrList";
inline constexpr std::string_view kAddLogGram =
    "INSERT INTO LogGram (gram, rows) VALUES (?, ?) "
    "ON CONFLICT (gram) DO UPDATE SET rows = rows + excluded.rows";
inline constexpr std::string_view kAddBookGram =
    "INSERT INTO BookGram (gram, rows) VALUES (?, ?) "
    "ON CONFLICT (gram) DO UPDATE SET rows = rows + excluded.rows";
// The log's catch-up (store::indexLogTail): the mark and the newest event; the last event of
// the next batch of at most ?2 events after the mark ?1; the batch (?1, ?2] into the trigram
// index; the new mark.
inline constexpr std::string_view kLogSearchState =
    "SELECT (SELECT upto FROM LogSearchMark) AS upto, "
    "coalesce((SELECT max(AutoID) FROM OperationLog), 0) AS newest";
inline constexpr std::string_view kCountLogTail =
    "SELECT count(*) FROM OperationLog WHERE AutoID > ?";
inline constexpr std::string_view kLogBatchEnd =
    "SELECT max(AutoID) AS batchEnd FROM "
    "(SELECT AutoID FROM OperationLog WHERE AutoID > ?1 ORDER BY AutoID LIMIT ?2)";
inline constexpr std::string_view kIndexLogBatch =
    "INSERT INTO LogSearch (rowid, " RB_LOG_SEARCH_COLUMNS ") SELECT * FROM (" RB_FOLDED_LOG_ROWS
    ")";
inline constexpr std::string_view kSetLogSearchMark = "UPDATE LogSearchMark SET upto = ?";

#undef RB_LOG_TAIL
#undef RB_LOG_KEYWORD_2
#undef RB_LOG_SEARCH_IDS
#undef RB_LOG_SEARCH_CANDIDATES
#undef RB_FOLDED_LOG_ROWS
#undef RB_LOG_SEARCH_COLUMNS
#undef RB_FOLDED_LOG_COLUMNS
#undef RB_FOLDED_BOOK_COLUMNS
#undef RB_SEARCH_OBJECT_NAMES
#undef RB_SEARCH_OBJECT_COUNT
#undef RB_DROP_SEARCH_OBJECTS

}  // namespace sql
}  // namespace store
