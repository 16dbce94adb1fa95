// What the two administration services (adminusersaction, adminoperatorsaction) share: one add,
// edit or delete of a table row per request, on behalf of the inline table editor js/editable.js.
// Internal to pages/; safe from any thread.
#pragma once

#include <functional>
#include <initializer_list>
#include <kainjow/mustache.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HttpServer/PageEnv.h"
#include "pages/Site.h"
#include "store/Database.h"

namespace pages {

// The request field that holds the row's staff number; every table has it.
inline constexpr const char* kCidField = "cid";

// The longest name, and the longest other field, an add or edit stores, in characters.
inline constexpr std::size_t kMaxNameCharacters = 50;
inline constexpr std::size_t kMaxFieldCharacters = 100;

// A text field of a table and what an add or edit may store in it.
struct FieldRule {
  const char* field;
  const char* title;  // the field's name in a refusal
  std::size_t maxCharacters;
  bool required;  // not empty, nor only blanks
};

// How the administration log shows a field of `fields`: its column and its title; a password
// only as whether one is set (passwordStateText).
struct LoggedField {
  const char* column;
  const char* title;
  bool password = false;
};

// One table as the editor's service sees it.
struct AdminTable {
  std::string_view service;          // the action service's page, for its guard
  std::string_view duplicateOnEdit;  // params: cid, row number
  std::string_view edit;             // params: the fields' values, then the row number
  std::string_view duplicateOnAdd;   // params: cid
  std::string_view add;              // params: the fields' values
  std::string_view newRowNumber;     // params: cid
  std::string_view remove;           // params: row number
  // A row that this finds (params: row number) is refused deletion with `keepAlert`; empty: none.
  std::string_view keepOnDelete;
  std::string_view keepAlert;
  // The request fields, in the order the add and edit statements bind them.
  std::vector<const char*> fields;
  // The administration log: the table's name there, the row as an edit or a delete finds it
  // (params: row number; the columns by name), and how each of `fields` is shown, in their order.
  std::string_view logTable;
  std::string_view rowByNumber;
  std::vector<LoggedField> logged;
  // The rules of the fields besides the staff number, checked in this order.
  std::vector<FieldRule> rules;
  // Called inside the write transaction of an add (rowNumber unused) or an edit, before the
  // write: may change `values` (in the order of `fields`; "" for a field the request lacks, as
  // `sent` tells) into what is to be stored, or refuse the write with the alert it returns. What
  // it puts into `reply` joins the members of the success reply.
  std::function<std::optional<std::string>(
      store::Database& db, bool isEdit, const store::Param& rowNumber,
      const std::vector<bool>& sent, std::vector<std::string>& values, nlohmann::json& reply)>
      beforeWrite;
  // The import (pages/Import.h): the fields of the row with a staff number (params: cid), in
  // the order of `fields`; and their change (params: the fields but the staff number, then it).
  std::string_view importFind;
  std::string_view importChange;
};

// Which administration page is shown; its menu entry is the active one.
enum class AdminPage { kBooks, kOperators, kBorrowers };

// A field of the listed rows and the column it shows.
struct ListedField {
  const char* field;
  const char* column;
};

// The data of an administration page: the menu, the re-login box (any user name), the title,
// the action service the editor posts to, and "rows": per row "id" (AutoID) and each of `fields`
// as column text.
kainjow::mustache::data adminPageData(AdminPage shown, const std::vector<store::Row>& rows,
                                      std::initializer_list<ListedField> fields);

// Returns true iff `cid` is a staff number: exactly 10 ASCII digits.
bool isStaffNumber(std::string_view cid);

// The refusals of a staff number that is missing, or that is no staff number.
inline constexpr std::string_view kEmptyCidAlert = "员工号不能为空";
inline constexpr std::string_view kNotStaffNumberAlert = "员工号必须是10位数字";

// The refusal of the first rule of `table` that the values break (`valueOf` gives a field's
// value), or nullopt.
std::optional<std::string> brokenRule(const AdminTable& table,
                                      const std::function<std::string(const char*)>& valueOf);

// The number of characters of UTF-8 `text`; a byte that starts no valid sequence counts as one.
std::size_t characterCount(std::string_view text);

// Runs the action service for `table`: any method but POST is answered 405 and changes nothing;
// then the administrator service guard, then "add", "edit" or "del" with its JSON reply; any
// other action gets an empty body. Each add, edit and delete that changes a row writes its row of
// the administration log in its own transaction. An add or edit stores the staff number without the
// blanks around it and is refused unless it is one, and unless every field keeps its rule. The
// duplicate check and the write of an add or edit share one write transaction, so of two
// simultaneous saves of one staff number only one passes.
void runAdminAction(HttpServer::PageEnv& env, const Site& site, const AdminTable& table);

}  // namespace pages
