// The undo of a recorded event: undoevent, for the history page's "撤销" button. An undo never
// changes or deletes the event: it appends an undo row naming it and puts the book back in the
// state its log gives without it, both in one write transaction.
#include <optional>
#include <string>

#include "HttpServer/HttpDate.h"
#include "HttpServer/Md5.h"
#include "HttpServer/Text.h"
#include "pages/AdminTable.h"
#include "pages/Guards.h"
#include "pages/Pages.h"
#include "store/AdminLog.h"
#include "store/Statements.h"

namespace pages {

namespace {

using HttpServer::PageEnv;
namespace sql = store::sql;

constexpr std::size_t kMaxReasonCharacters = 100;
constexpr std::string_view kStaleAlert = "该记录簿已有新的变化，请刷新页面后再撤销";

// One undo as the request asks for it.
struct UndoRequest {
  std::string id;          // the event's number, the newest the page showed
  std::string shownState;  // the book's TimeBorrow as the page showed it
  std::string undoer;      // staff number (session "admin") and name of who undoes
  std::string undoerName;
  std::string reason;
  std::string time;   // the undo's time text
  std::string actor;  // who undoes, as the administration log names them
};

// Why `undo` is refused, or "" once the undo row and the book's state are written.
std::string undoEvent(store::Database& db, const UndoRequest& undo) {
  const std::string& id = undo.id;
  const store::Param eventNumber = store::rowNumberParam(id);
  const std::optional<store::Row> event = db.stepQuery(sql::kEventToUndo, {eventNumber});
  if (!event) return "没有找到记录号为 " + id + " 的记录";
  const std::string cid = columnText(*event, "CIDBook");
  const std::optional<store::Row> newest = db.stepQuery(sql::kNewestStandingEvent, {cid});
  // An undo row, an undone event and an event with a newer one after it are never the newest.
  if (!newest || newest->at("AutoID").get<std::int64_t>() != store::parseRowNumber(id)) {
    return std::string(kStaleAlert);
  }
  const std::optional<store::Row> state = db.stepQuery(sql::kBookState, {cid});
  if (!state) return "没有找到编号为 " + cid + " 的记录簿";
  const std::string timeBorrow = columnText(*state, "TimeBorrow");
  if (timeBorrow != undo.shownState) return std::string(kStaleAlert);

  const std::string operation = columnText(*event, "Operation");
  const bool lending = operation == sql::kOperationLend;
  if (!lending && operation != sql::kOperationReturn) return "只能撤销借出或归还";
  // The book must be as the event left it, so that the state restored follows from the log.
  if (lending == timeBorrow.empty()) {
    return "记录簿当前状态与该记录不符，无法撤销";
  }
  if (lending) {
    db.exec(sql::kTakeBack, {cid});
  } else {
    // Out again, to the same borrower since the same time: as the lending before it left it.
    const std::optional<store::Row> before =
        db.stepQuery(sql::kStandingEventBefore, {cid, eventNumber});
    if (!before || columnText(*before, "Operation") != sql::kOperationLend) {
      return "找不到这次归还之前的借出记录，无法撤销";
    }
    db.exec(sql::kLendOut,
            {columnText(*before, "TimeOP"), columnText(*before, "BorrowReason"), cid});
  }
  db.exec(sql::kLogUndo, {cid, columnText(*event, "NameBook"), undo.undoer, undo.undoerName,
                          columnText(*event, "CIDBorrow"), columnText(*event, "NameBorrow"),
                          std::string(sql::kOperationUndo), undo.time, undo.reason,
                          HttpServer::md5Hex(undo.undoer + undo.time), eventNumber});
  const std::int64_t number = *store::parseRowNumber(id);
  store::appendAdminLog(
      db, {.time = undo.time,
           .actor = undo.actor,
           .action = store::kAdminUndo,
           .table = store::kAdminEvents,
           .rowId = number,
           .key = std::to_string(number),
           .oldKey = {},
           .oldValues = store::fieldList({{"记录簿编号", cid},
                                          {"记录簿", columnText(*event, "NameBook")},
                                          {"事件", operation},
                                          {"操作时间", columnText(*event, "TimeOP")},
                                          {"借出人员工号", columnText(*event, "CIDBorrow")},
                                          {"借出人", columnText(*event, "NameBorrow")}}),
           .newValues = store::fieldList({{"撤销原因", undo.reason}})});
  return {};
}

// POST "id" (the event's 记录号, the newest the page showed), "state" (the book's TimeBorrow as
// the page showed it) and "reason".
void undoevent(PageEnv& env, const Site& site) {
  // As the administration services: a link from another site cannot change anything.
  requirePost(env);
  const std::optional<Actor> actor = guard(env, site, "undoevent.vexa");
  if (!actor) return;
  const std::string reason(HttpServer::trim(formField(env, "reason")));
  if (reason.empty()) {
    replyError(env, "请填写撤销原因");
    return;
  }
  if (characterCount(reason) > kMaxReasonCharacters) {
    replyError(env, "撤销原因不能超过" + std::to_string(kMaxReasonCharacters) + "个字符");
    return;
  }
  // Taken once: the same time text goes into TimeOP and the signature.
  const UndoRequest undo{.id = formField(env, "id"),
                         .shownState = formField(env, "state"),
                         .undoer = actor->number,
                         .undoerName = actor->name,
                         .reason = reason,
                         .time = HttpServer::formatLocalDateTime(siteNow(site)),
                         .actor = auditActor(env)};
  std::string refusal;
  writeSiteDatabase(site, [&](store::Database& db) { refusal = undoEvent(db, undo); });
  if (refusal.empty()) {
    replyResult(env, "success");
  } else {
    replyError(env, refusal);
  }
}

}  // namespace

void registerUndoPages(HttpServer::Registry& registry, const Site& site) {
  registry.add("/undoevent.vexa", [site](PageEnv& env) { undoevent(env, site); });
}

}  // namespace pages
