// The import of many rows of an administration table at once, from a spreadsheet. The page reads
// the file (CSV or .xlsx) into rows of cells and posts them; the service trusts nothing of it:
// it maps the header row to the table's fields, checks every row with the editor's own rules,
// and either tells what an import would do (the preview) or does it in one write transaction.
// Internal to pages/; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HttpServer/PageEnv.h"
#include "pages/AdminTable.h"
#include "pages/Site.h"

namespace pages {

// Limits of one import.
inline constexpr std::size_t kMaxImportRows = 20000;  // data rows, the header row not counted
inline constexpr std::size_t kMaxImportColumns = 256;
inline constexpr std::size_t kMaxListedImportRows = 200;  // of each kind, in a reply

// One cell as the page read it: its text, and whether the file stored it as a whole number
// (a numeric spreadsheet cell; a CSV has none), whose staff number lost its leading zeros.
struct ImportCell {
  std::string text;
  bool wholeNumber = false;
};
using ImportRow = std::vector<ImportCell>;

// The rows that `json` holds: an array of rows, each an array of cells, a cell a string, a
// number, a boolean or null. nullopt with the refusal for the administrator in `error` when it
// holds anything else, or more than kMaxImportRows rows after the first or kMaxImportColumns
// cells in a row.
std::optional<std::vector<ImportRow>> parseImportRows(std::string_view json, std::string& error);

// The import service of `table`: any method but POST is answered 405; then the administrator
// service guard; then the multipart fields "step" ("preview" or "apply") and "rows" (the JSON
// of parseImportRows, the first row naming the columns). Both steps reply the counts "added",
// "changed", "unchanged" and "refused" and, up to kMaxListedImportRows of each, the rows
// "adds", "changes" and "refusals" ({"line", "cid", "name"}, a refusal also "reason"). "apply"
// writes every accepted row in one write transaction: all of them or, on a failure, none.
void runImport(HttpServer::PageEnv& env, const Site& site, const AdminTable& table,
               std::string_view service);

}  // namespace pages
