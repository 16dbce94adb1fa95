#include "pages/Import.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "HttpServer/HttpDate.h"
#include "HttpServer/Text.h"
#include "pages/Guards.h"
#include "pages/Pages.h"
#include "store/AdminLog.h"
#include "store/WriteTransaction.h"

namespace pages {

namespace {

constexpr std::size_t kStaffNumberDigits = 10;

constexpr std::string_view kUnreadable = "无法读取导入的数据";
constexpr std::string_view kNoRows = "文件中没有要导入的行";

// Builds the rows straight from the parser's events, so that neither a large nor a hostile body
// costs more than the rows it is allowed to hold.
class RowsReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<ImportRow> rows;
  std::string error;

  bool null() override { return cell({}); }
  bool boolean(bool value) override { return cell({value ? "TRUE" : "FALSE"}); }
  bool number_integer(number_integer_t value) override {
    return cell({std::to_string(value), value >= 0});
  }
  bool number_unsigned(number_unsigned_t value) override {
    return cell({std::to_string(value), true});
  }
  bool number_float(number_float_t /*value*/, const string_t& text) override {
    return cell({text});
  }
  bool string(string_t& value) override { return cell({std::move(value)}); }
  bool binary(binary_t& /*value*/) override { return refuse(); }
  bool start_object(std::size_t /*size*/) override { return refuse(); }
  bool key(string_t& /*value*/) override { return refuse(); }
  bool end_object() override { return refuse(); }
  bool start_array(std::size_t /*size*/) override {
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    if (depth_ != 1) return refuse();
    if (rows.size() > kMaxImportRows) {
      error = "文件超过" + std::to_string(kMaxImportRows) + "行，请分成几个文件导入";
      return false;
    }
    depth_ = 2;
    rows.emplace_back();
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*ex*/) override {
    return refuse();
  }

 private:
  bool cell(ImportCell value) {
    if (depth_ != 2) return refuse();
    if (rows.back().size() >= kMaxImportColumns) {
      error = "文件超过" + std::to_string(kMaxImportColumns) + "列";
      return false;
    }
    rows.back().push_back(std::move(value));
    return true;
  }
  bool refuse() {
    if (error.empty()) error = kUnreadable;
    return false;
  }
  int depth_ = 0;
};

// Where each field of the table stands in the rows: a column index, or nullopt.
using ColumnMap = std::vector<std::optional<std::size_t>>;

// The header texts a field's column may have: its title in the editor; the staff number also
// as the book lists' exports name it.
std::vector<std::string_view> fieldTitles(const AdminTable& table, const char* field) {
  if (std::string_view(field) == kCidField) return {"员工号", "记录簿编号"};
  for (const FieldRule& rule : table.rules) {
    if (std::string_view(rule.field) == field) return {rule.title};
  }
  return {};
}

// The columns of `header` for the table's fields; nullopt with `error` unless every field that
// must not be empty has one.
std::optional<ColumnMap> mapColumns(const ImportRow& header, const AdminTable& table,
                                    std::string& error) {
  ColumnMap columns;
  std::string missing;
  for (const char* field : table.fields) {
    const std::vector<std::string_view> titles = fieldTitles(table, field);
    std::optional<std::size_t> column;
    for (std::size_t i = 0; i < header.size() && !column; ++i) {
      const std::string_view text = HttpServer::trim(header[i].text);
      if (std::find(titles.begin(), titles.end(), text) != titles.end()) column = i;
    }
    const bool required =
        std::string_view(field) == kCidField ||
        std::any_of(table.rules.begin(), table.rules.end(), [field](const FieldRule& rule) {
          return rule.required && std::string_view(rule.field) == field;
        });
    if (required && !column && !titles.empty()) {
      missing += missing.empty() ? "" : "、";
      missing += titles.front();
    }
    columns.push_back(column);
  }
  if (!missing.empty()) {
    error = "文件的第一行须是列名，且有这几列：" + missing;
    return std::nullopt;
  }
  return columns;
}

// The staff number of a cell: a whole number that a spreadsheet stored as a number lost its
// leading zeros, which come back; text stays as it is.
std::string staffNumberOf(const ImportCell& cell) {
  std::string text(HttpServer::trim(cell.text));
  if (cell.wholeNumber && text.size() < kStaffNumberDigits) {
    text.insert(0, kStaffNumberDigits - text.size(), '0');
  }
  return text;
}

bool isBlankRow(const ImportRow& row) {
  return std::all_of(row.begin(), row.end(),
                     [](const ImportCell& cell) { return HttpServer::trim(cell.text).empty(); });
}

// One data row on its way in: its line in the file (the header is line 1) and its values in the
// order of the table's fields.
struct PlannedRow {
  std::size_t line;
  std::vector<std::string> values;
  std::string reason;  // a refusal's
};

struct Plan {
  std::vector<PlannedRow> adds;
  std::vector<PlannedRow> changes;
  std::vector<PlannedRow> refusals;
  std::size_t unchanged = 0;
};

// Sorts every data row into added, changed, unchanged or refused, against the table as `db`
// holds it now.
Plan planImport(store::Database& db, const AdminTable& table, const std::vector<ImportRow>& rows,
                const ColumnMap& columns) {
  const std::size_t fieldCount = table.fields.size();
  std::size_t cidIndex = 0;
  while (std::string_view(table.fields[cidIndex]) != kCidField) ++cidIndex;
  std::unordered_map<std::string, std::size_t> firstLine;
  Plan plan;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const ImportRow& row = rows[r];
    if (isBlankRow(row)) continue;
    PlannedRow planned{r + 1, std::vector<std::string>(fieldCount), {}};
    for (std::size_t f = 0; f < fieldCount; ++f) {
      if (!columns[f] || *columns[f] >= row.size()) continue;
      const ImportCell& cell = row[*columns[f]];
      planned.values[f] =
          f == cidIndex ? staffNumberOf(cell) : std::string(HttpServer::trim(cell.text));
    }
    const std::string& cid = planned.values[cidIndex];
    if (cid.empty()) {
      planned.reason = kEmptyCidAlert;
    } else if (!isStaffNumber(cid)) {
      planned.reason = kNotStaffNumberAlert;
    } else if (auto [at, first] = firstLine.try_emplace(cid, planned.line); !first) {
      planned.reason = "员工号与第" + std::to_string(at->second) + "行重复";
    } else if (std::optional<std::string> broken = brokenRule(table, [&](const char* field) {
                 for (std::size_t f = 0; f < fieldCount; ++f) {
                   if (std::string_view(table.fields[f]) == field) return planned.values[f];
                 }
                 return std::string();
               })) {
      planned.reason = std::move(*broken);
    }
    if (!planned.reason.empty()) {
      plan.refusals.push_back(std::move(planned));
      continue;
    }
    std::optional<std::vector<std::string>> stored;
    db.forEachRowTexts(table.importFind, {cid}, [&](std::span<const std::string_view> texts) {
      stored.emplace(texts.begin(), texts.end());
    });
    if (!stored) {
      plan.adds.push_back(std::move(planned));
      continue;
    }
    // A column the file lacks keeps what is stored.
    for (std::size_t f = 0; f < fieldCount; ++f) {
      if (!columns[f]) planned.values[f] = (*stored)[f];
    }
    if (planned.values == *stored) {
      ++plan.unchanged;
    } else {
      plan.changes.push_back(std::move(planned));
    }
  }
  return plan;
}

// Writes the accepted rows of `plan`; the caller holds the write transaction.
void applyPlan(store::Database& db, const AdminTable& table, const Plan& plan) {
  for (const PlannedRow& row : plan.adds) {
    db.exec(table.add, store::Params(row.values.begin(), row.values.end()));
  }
  for (const PlannedRow& row : plan.changes) {
    store::Params params;
    std::string cid;
    for (std::size_t f = 0; f < table.fields.size(); ++f) {
      if (std::string_view(table.fields[f]) == kCidField) {
        cid = row.values[f];
      } else {
        params.emplace_back(row.values[f]);
      }
    }
    params.emplace_back(std::move(cid));
    db.exec(table.importChange, params);
  }
}

nlohmann::json listed(const AdminTable& table, const std::vector<PlannedRow>& rows) {
  auto text = [&table](const PlannedRow& row, std::string_view field) {
    for (std::size_t f = 0; f < table.fields.size(); ++f) {
      if (table.fields[f] == field) return row.values[f];
    }
    return std::string();
  };
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = 0; i < rows.size() && i < kMaxListedImportRows; ++i) {
    nlohmann::json entry{
        {"line", rows[i].line}, {"cid", text(rows[i], kCidField)}, {"name", text(rows[i], "name")}};
    if (!rows[i].reason.empty()) entry["reason"] = rows[i].reason;
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace

std::optional<std::vector<ImportRow>> parseImportRows(std::string_view json, std::string& error) {
  RowsReader reader;
  const bool parsed = nlohmann::json::sax_parse(json.begin(), json.end(), &reader);
  if (!parsed || reader.rows.empty()) {
    error = reader.error.empty() ? std::string(kUnreadable) : reader.error;
    return std::nullopt;
  }
  return std::move(reader.rows);
}

void runImport(HttpServer::PageEnv& env, const Site& site, const AdminTable& table,
               std::string_view service) {
  requirePost(env);
  if (!guard(env, site, service)) return;
  const std::optional<HttpServer::MultipartParts>& parts = env.request.postFileData();
  auto partValue = [&parts](const char* name) -> std::optional<std::string> {
    if (!parts) return std::nullopt;
    auto found = parts->find(name);
    if (found == parts->end()) return std::nullopt;
    return found->second.value();
  };
  const std::optional<std::string> step = partValue("step");
  const std::optional<std::string> json = partValue("rows");
  if (!json || !step || (*step != "preview" && *step != "apply")) {
    replyError(env, kUnreadable);
    return;
  }
  std::string error;
  const std::optional<std::vector<ImportRow>> rows = parseImportRows(*json, error);
  const std::optional<ColumnMap> columns =
      rows ? mapColumns(rows->front(), table, error) : std::nullopt;
  if (!columns) {
    replyError(env, error);
    return;
  }
  if (std::all_of(rows->begin() + 1, rows->end(), isBlankRow)) {
    replyError(env, kNoRows);
    return;
  }

  auto db = openSiteDatabase(site);
  const bool apply = *step == "apply";
  // What the preview showed may have changed since: the rows are sorted again under the lock,
  // and written all or nothing.
  std::optional<store::WriteTransaction> transaction;
  if (apply) transaction.emplace(*db);
  const Plan plan = planImport(*db, table, *rows, *columns);
  if (apply) {
    applyPlan(*db, table, plan);
    // One row for the whole import, in its transaction: what the file added and changed.
    store::appendAdminLog(
        *db, {.time = HttpServer::formatLocalDateTime(siteNow(site)),
              .actor = auditActor(env),
              .action = store::kAdminImport,
              .table = table.logTable,
              .rowId = std::nullopt,
              .key = {},
              .oldKey = {},
              .oldValues = {},
              .newValues = store::fieldList({{"新增", std::to_string(plan.adds.size())},
                                             {"修改", std::to_string(plan.changes.size())},
                                             {"未变", std::to_string(plan.unchanged)},
                                             {"不能导入", std::to_string(plan.refusals.size())}})});
    transaction->commit();
  }
  nlohmann::json reply{{"result", "success"},
                       {"added", plan.adds.size()},
                       {"changed", plan.changes.size()},
                       {"unchanged", plan.unchanged},
                       {"refused", plan.refusals.size()},
                       {"adds", listed(table, plan.adds)},
                       {"changes", listed(table, plan.changes)},
                       {"refusals", listed(table, plan.refusals)}};
  env.print(reply);
}

}  // namespace pages
