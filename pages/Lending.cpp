// The lending services of the operator workspace: getnamebycid, operateborrow, operatereturn.
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "HttpServer/HttpDate.h"
#include "HttpServer/Md5.h"
#include "pages/Guards.h"
#include "pages/Overdue.h"
#include "pages/Pages.h"
#include "store/Statements.h"

namespace pages {

namespace {

using HttpServer::PageEnv;
namespace sql = store::sql;

enum class Event { kLending, kReturn };

// The form of a lending or a return; absent fields are "".
struct EventForm {
  std::string bookId;
  std::string bookName;
  std::string borrowerId;
  std::string borrowerName;
  std::string reason;  // lending only
};

// Adds "holderid" and "holdername" to `reply`: the borrower of the lending that put the book out
// at `timeBorrow`, when the log has it.
void addHolder(store::Database& db, const std::string& cid, const std::string& timeBorrow,
               nlohmann::json& reply) {
  const std::optional<store::Row> lending =
      db.stepQuery(sql::kBookHolder, {cid, std::string(sql::kOperationLend), timeBorrow});
  if (!lending) return;
  reply["holderid"] = columnText(*lending, "CIDBorrow");
  reply["holdername"] = columnText(*lending, "NameBorrow");
}

// The owner's name and lending state of book "cid"; with "borrower" set, the name of a registered
// borrower who owns no book too (without a lending state).
void getnamebycid(PageEnv& env, const Site& site) {
  if (!guard(env, site, "getnamebycid.vexa")) return;
  const std::optional<std::string> cid = env.request.query("cid");
  if (!cid || cid->empty()) {
    replyResult(env, "error");
    return;
  }
  auto db = openSiteDatabase(site);
  std::vector<store::Row> rows = db->getTable(sql::kLookupName, {*cid});
  if (rows.empty() && !requestField(env, "borrower").empty()) {
    // A lookup of a borrower also finds the register of those who own no book.
    rows = db->getTable(sql::kLookupBorrower, {*cid});
  }
  if (rows.empty()) {
    replyResult(env, "notfound");
    return;
  }
  // A NULL column is absent from the row, and so from the reply.
  nlohmann::json reply{{"result", "success"}};
  if (auto name = rows.front().find("Name"); name != rows.front().end()) reply["name"] = *name;
  if (auto time = rows.front().find("TimeBorrow"); time != rows.front().end()) {
    reply["timeborrow"] = *time;
    // Asked for by the workspace alone, so that the reply others get stays as it was.
    if (!time->empty() && requestField(env, "holder") == "1") addHolder(*db, *cid, *time, reply);
  }
  env.print(reply);
}

// How long a lent-out book has been out, for the workspace's note on overdue books: "success"
// with "daysout" (whole calendar days) and "overduedays" (the limit) when the book is overdue,
// plain "success" when it is not (or the marking is off), and the lookup's other answers.
void getdaysout(PageEnv& env, const Site& site) {
  if (!guard(env, site, "getdaysout.vexa")) return;
  const std::string cid = requestField(env, "cid");
  if (cid.empty()) {
    replyResult(env, "error");
    return;
  }
  auto db = openSiteDatabase(site);
  const std::optional<store::Row> row = db->stepQuery(sql::kLookupName, {cid});
  if (!row) {
    replyResult(env, "notfound");
    return;
  }
  nlohmann::json reply{{"result", "success"}};
  const OverdueRule rule(site);
  const std::string timeBorrow = columnText(*row, "TimeBorrow");
  if (rule.isOverdue(timeBorrow)) {
    if (const std::optional<std::int64_t> days = daysSince(timeBorrow, rule.today)) {
      reply["daysout"] = *days;
      reply["overduedays"] = rule.limitDays;
    }
  }
  env.print(reply);
}

// Lends out or takes back one record book and logs the event. The state read, the UsrList change
// and the log row are one unit of a write transaction taken before the read: of two simultaneous
// events for one book only one is recorded, and a failing statement leaves neither write. Events
// that arrive together share the transaction and its sync to disk; each is answered once that is
// done.
void recordEvent(PageEnv& env, const Site& site, Event event) {
  requireFormPost(env);
  const std::optional<Actor> signedIn =
      guard(env, site, event == Event::kLending ? "operateborrow.vexa" : "operatereturn.vexa");
  if (!signedIn) return;
  // A session without the name that every log row carries is no desk's.
  if (signedIn->name.empty()) {
    replyResult(env, "timeout");
    return;
  }
  EventForm form{formField(env, "bookid"), formField(env, "bookname"), formField(env, "borrowerid"),
                 formField(env, "borrowername"),
                 event == Event::kLending ? formField(env, "borrowreason") : std::string()};
  if (form.bookId.empty() || form.bookName.empty() || form.borrowerId.empty() ||
      form.borrowerName.empty()) {
    replyError(env, "数据不能为空");
    return;
  }

  // Empty once the event is recorded; else the reason it was refused.
  std::string refusal;
  writeSiteDatabase(site, [&](store::Database& db) {
    std::optional<store::Row> state = db.stepQuery(sql::kBookState, {form.bookId});
    if (!state) {
      refusal = "没有找到编号为 " + form.bookId + " 的记录簿";
      return;
    }
    const bool lentOut = !columnText(*state, "TimeBorrow").empty();
    // Lending needs a book on the shelf, a return one that is lent out.
    if (lentOut == (event == Event::kLending)) {
      refusal = "添加记录失败，编号为 " + form.bookId + " 的记录簿当前状态为" +
                (lentOut ? "已借出" : "已归还");
      return;
    }
    // Taken once: the same text goes into UsrList, OperationLog and the signature.
    const std::string time = HttpServer::formatLocalDateTime(std::time(nullptr));
    const std::string signature = HttpServer::md5Hex(signedIn->number + time);
    if (event == Event::kLending) {
      db.exec(sql::kLendOut, {time, form.reason, form.bookId});
      db.exec(sql::kLogLending,
              {form.bookId, form.bookName, signedIn->number, signedIn->name, form.borrowerId,
               form.borrowerName, std::string(sql::kOperationLend), time, form.reason, signature});
    } else {
      db.exec(sql::kTakeBack, {form.bookId});
      db.exec(sql::kLogReturn,
              {form.bookId, form.bookName, signedIn->number, signedIn->name, form.borrowerId,
               form.borrowerName, std::string(sql::kOperationReturn), time, signature});
    }
  });
  if (refusal.empty()) {
    replyResult(env, "success");
  } else {
    replyError(env, refusal);
  }
}

}  // namespace

void registerLendingPages(HttpServer::Registry& registry, const Site& site) {
  registry.add("/getnamebycid.vexa", [site](PageEnv& env) { getnamebycid(env, site); });
  registry.add("/getdaysout.vexa", [site](PageEnv& env) { getdaysout(env, site); });
  registry.add("/operateborrow.vexa",
               [site](PageEnv& env) { recordEvent(env, site, Event::kLending); });
  registry.add("/operatereturn.vexa",
               [site](PageEnv& env) { recordEvent(env, site, Event::kReturn); });
}

}  // namespace pages
