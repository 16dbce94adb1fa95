// labels.vexa: the administrator's sheets of book labels, one label per book of the book list's
// keyword filter: a Code 128 barcode of the staff number (drawn in the page by js/labels.js),
// the number in digits and the name, placed for the A4 label sheet that `labelsheet` names.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "pages/Guards.h"
#include "pages/Pages.h"
#include "pages/Partials.h"
#include "pages/Templates.h"
#include "store/Statements.h"

namespace pages {

namespace {

using HttpServer::PageEnv;
namespace mustache = kainjow::mustache;
namespace sql = store::sql;

// The most labels one page prints; a longer list is narrowed by its keyword first.
constexpr std::int64_t kMaxLabels = kMaxPrintedRows;

// An A4 label sheet: its grid and, in millimetres, each label's size, the sheet's left and top
// margins and the gaps between labels.
struct LabelSheet {
  std::string_view name;  // the value of `labelsheet`
  int columns, rows;
  double width, height, left, top, columnGap, rowGap;
};

// Common A4 sheets; the first is the default.
constexpr LabelSheet kLabelSheets[] = {
    {"3x8", 3, 8, 70, 37, 0, 0.5, 0, 0},
    {"3x7", 3, 7, 70, 42.3, 0, 0.45, 0, 0},
    {"2x7", 2, 7, 99.1, 38.1, 4.65, 15.15, 2.5, 0},
    {"2x8", 2, 8, 99.1, 33.9, 4.65, 12.9, 2.5, 0},
    {"4x10", 4, 10, 48.5, 25.4, 8, 21.5, 0, 0},
};

const LabelSheet& labelSheet(const std::string& name) {
  for (const LabelSheet& sheet : kLabelSheets) {
    if (sheet.name == name) return sheet;
  }
  return kLabelSheets[0];
}

std::string millimetres(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%gmm", value);
  return text;
}

void labels(PageEnv& env, const Site& site) {
  guard(env, site, "labels.vexa");
  const std::string keywords = requestField(env, "keywords");
  const std::string pattern = store::containsPattern(keywords);
  const SiteSettings settings = siteSettings(site);
  const LabelSheet& sheet = labelSheet(settings.labelSheet);

  auto db = openSiteDatabase(site);
  const std::vector<store::Row> books =
      db->getTable(sql::kLabelBooks, {keywords, pattern, kMaxLabels + 1});

  mustache::data data;
  if (static_cast<std::int64_t>(books.size()) > kMaxLabels) {
    data.set("tooMany", std::to_string(countRows(*db, sql::kCountLabelBooks, {keywords, pattern})));
    data.set("maxLabels", std::to_string(kMaxLabels));
  } else if (books.empty()) {
    data.set("none", true);
  } else {
    const std::size_t perSheet = static_cast<std::size_t>(sheet.columns * sheet.rows);
    mustache::data sheets{mustache::data::type::list};
    for (std::size_t first = 0; first < books.size(); first += perSheet) {
      mustache::data labels{mustache::data::type::list};
      for (std::size_t i = first; i < books.size() && i < first + perSheet; ++i) {
        labels.push_back(columnTexts(books[i], {{"cid", "CID"}, {"name", "Name"}}));
      }
      mustache::data page;
      page.set("labels", labels);
      sheets.push_back(page);
    }
    data.set("sheets", sheets);
    data.set("count", std::to_string(books.size()));
  }
  // Set only when there is one: the template's sections take any text as true.
  if (!keywords.empty()) data.set("keywords", keywords);
  data.set("layout", std::to_string(sheet.columns) + "×" + std::to_string(sheet.rows));
  data.set("columns", std::to_string(sheet.columns));
  data.set("labelWidth", millimetres(sheet.width));
  data.set("labelHeight", millimetres(sheet.height));
  data.set("left", millimetres(sheet.left));
  data.set("top", millimetres(sheet.top));
  data.set("columnGap", millimetres(sheet.columnGap));
  data.set("rowGap", millimetres(sheet.rowGap));
  setSiteData(data, settings);
  static const Template page("labels.mustache");
  env.print(page.render(data));
}

}  // namespace

void registerLabelPages(HttpServer::Registry& registry, const Site& site) {
  registry.add("/labels.vexa", [site](PageEnv& env) { labels(env, site); });
}

}  // namespace pages
