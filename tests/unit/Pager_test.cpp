// The paging rule: page numbers read from text, the clamp against the row count, the offset, the
// neighbours, the buttons, the label, and the markup of the two partials.
#include "pages/Pager.h"

#include <gtest/gtest.h>

#include <optional>

#include "pages/Templates.h"

namespace {

using pages::Pager;
using Buttons = Pager::Buttons;

TEST(Pager, ReadsPageNumbersRoundingHalvesUp) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> page;
  };
  const Case cases[] = {
      {"1", 1},
      {"3", 3},
      {"03", 3},
      {"+2", 2},
      {"0", 0},
      {"-4", -4},
      {"1.4", 1},
      {"1.5", 2},
      {"2.5", 3},
      {"2.49", 2},
      {"-1.5", -1},  // halves upwards also below zero
      {"-1.6", -2},
      {".5", 1},
      {"5.", 5},
      {"0.004", 0},
      {"1e1", 10},
      {"2.5E0", 3},
      {"25e-1", 3},
      {" 7 ", 7},
      {"\t7", 7},
      {"1e400", Pager::kMaxPageNumber},
      {"-1e400", -Pager::kMaxPageNumber},
      {"99999999999999999999999", Pager::kMaxPageNumber},
      {"1e-400", 0},
      {"0.000000000000000000000000000000000000000000000000000000000000000000000000001", 0},
      {"abc", std::nullopt},
      {"2a", std::nullopt},
      {"1,5", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"1e", std::nullopt},
      {"e5", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"0x10", std::nullopt},
      {"1 2", std::nullopt},
      {"--1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Pager::parsePageNumber(c.text), c.page);
  }
}

// Pages are the rows divided by the page size, rounded up: 31 rows at 15 make 3, and page 3 starts
// at offset (3 - 1) * 15 = 30. lastPage is the page before the current one, not below 1; nextPage
// is the one after it, not above the total. On an empty list the offset stays 0 even for page 0.
TEST(Pager, ClampsAndComputesNeighboursAndButtons) {
  struct Case {
    std::int64_t count, perPage, requested;
    std::int64_t page, totalPage, offset, lastPage, nextPage;
    Buttons buttons;
  };
  const Case cases[] = {
      // An empty list: page 0 of 0 for page 1 or more; page 0 asked becomes page 1 of 0. Either
      // way there is no page to go to.
      {0, 15, 1, 0, 0, 0, 1, 0, Buttons::kBothDisabled},
      {0, 15, 5, 0, 0, 0, 1, 0, Buttons::kBothDisabled},
      {0, 30, 0, 1, 0, 0, 1, 0, Buttons::kBothDisabled},
      {0, 30, -3, 1, 0, 0, 1, 0, Buttons::kBothDisabled},
      // Exactly one page, and one row more.
      {15, 15, 1, 1, 1, 0, 1, 1, Buttons::kNone},
      {1, 15, 1, 1, 1, 0, 1, 1, Buttons::kNone},
      {30, 30, 1, 1, 1, 0, 1, 1, Buttons::kNone},
      {31, 30, 1, 1, 2, 0, 1, 2, Buttons::kNextOnly},
      {31, 30, 2, 2, 2, 30, 1, 2, Buttons::kPreviousOnly},
      // 31 rows at 15 a page.
      {31, 15, 1, 1, 3, 0, 1, 2, Buttons::kNextOnly},
      {31, 15, 2, 2, 3, 15, 1, 3, Buttons::kPreviousAndNext},
      {31, 15, 3, 3, 3, 30, 2, 3, Buttons::kPreviousOnly},
      // Below 1 and beyond the last.
      {31, 15, 0, 1, 3, 0, 1, 2, Buttons::kNextOnly},
      {31, 15, -7, 1, 3, 0, 1, 2, Buttons::kNextOnly},
      {31, 15, 4, 3, 3, 30, 2, 3, Buttons::kPreviousOnly},
      {31, 15, Pager::kMaxPageNumber, 3, 3, 30, 2, 3, Buttons::kPreviousOnly},
      {31, 15, -Pager::kMaxPageNumber, 1, 3, 0, 1, 2, Buttons::kNextOnly},
      // A 21-event history at 20 a page.
      {21, 20, 2, 2, 2, 20, 1, 2, Buttons::kPreviousOnly},
      {100000, 15, 6667, 6667, 6667, 99990, 6666, 6667, Buttons::kPreviousOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "count " << c.count << ", per page " << c.perPage
                                      << ", requested " << c.requested);
    // The constructor takes the requested page first and the row count last, the reverse of the
    // table's columns; all three are integers, so a swap would still compile.
    const Pager pager(c.requested, c.perPage, c.count, "x.vexa?");
    EXPECT_EQ(pager.page(), c.page);
    EXPECT_EQ(pager.totalPage(), c.totalPage);
    EXPECT_EQ(pager.offset(), c.offset);
    EXPECT_EQ(pager.lastPage(), c.lastPage);
    EXPECT_EQ(pager.nextPage(), c.nextPage);
    EXPECT_EQ(pager.buttons(), c.buttons);
    EXPECT_EQ(pager.maxPerPage(), c.perPage);
  }
}

// A link base ends in "?" or, after a filter, in "&", so pageLink can append "page=3" directly. An
// empty filter is left out. Values are encoded byte by byte: the Chinese character becomes three
// escapes, a space %20, and the "&" inside a value %26, which keeps it from splitting the query.
TEST(Pager, BuildsLinksWithEncodedFilters) {
  EXPECT_EQ(Pager::linkBase("operationlog.vexa"), "operationlog.vexa?");
  EXPECT_EQ(Pager::linkBase("viewbooks.vexa", {{"keywords", ""}}), "viewbooks.vexa?");
  EXPECT_EQ(Pager::linkBase("viewbooks.vexa", {{"keywords", "张 a&b=%"}}),
            "viewbooks.vexa?keywords=%E5%BC%A0%20a%26b%3D%25&");
  EXPECT_EQ(Pager::linkBase("viewdetail.vexa", {{"cid", "0012345678"}}),
            "viewdetail.vexa?cid=0012345678&");
  const Pager pager(2, 15, 31, Pager::linkBase("viewbooks.vexa", {{"keywords", "a&b"}}));
  EXPECT_EQ(pager.pageLink(pager.nextPage()), "viewbooks.vexa?keywords=a%26b&page=3");
  EXPECT_EQ(pager.label(), "第2页/共3页");
}

// Renders one partial with nothing but what addTo puts into the data, so a value the template
// needs and addTo lacks would show up as a difference. One line end at the end of the template is
// dropped to let the expected strings stay on one line.
std::string renderPartial(const char* name, const Pager& pager) {
  kainjow::mustache::data data;
  pager.addTo(data);
  kainjow::mustache::mustache partial(pages::templateText(name));
  std::string text = partial.render(data);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(Pager, RendersTheFourButtonLayoutsAndTheLabel) {
  // The "&" of the filter is already %26 here and is not changed again. The "&" before "page" is a
  // plain separator, which the template escapes to "&amp;" inside the attribute.
  const std::string base = Pager::linkBase("viewbooks.vexa", {{"keywords", "a&b"}});
  const std::string previous2 =
      R"(<a class="button" href="viewbooks.vexa?keywords=a%26b&amp;page=2">上一页</a>)";
  const std::string next2 =
      R"(<a class="button" href="viewbooks.vexa?keywords=a%26b&amp;page=2">下一页</a>)";
  const std::string next3 =
      R"(<a class="button" href="viewbooks.vexa?keywords=a%26b&amp;page=3">下一页</a>)";
  const std::string previous1 =
      R"(<a class="button" href="viewbooks.vexa?keywords=a%26b&amp;page=1">上一页</a>)";
  const std::string noPrevious =
      R"(<button type="button" class="button" disabled="disabled">上一页</button>)";
  const std::string noNext =
      R"(<button type="button" class="button" disabled="disabled">下一页</button>)";
  struct Case {
    std::int64_t count, requested;
    std::string buttons;
    std::string label;
  };
  // At 15 a page, 31 rows give three pages: the first, middle and last show a disabled button, two
  // links, and a disabled button on the other side. A single page shows no buttons, whereas an
  // empty list shows both disabled.
  const Case cases[] = {
      {31, 1, noPrevious + next2, "第1页/共3页"}, {31, 2, previous1 + next3, "第2页/共3页"},
      {31, 3, previous2 + noNext, "第3页/共3页"}, {15, 1, "", "第1页/共1页"},
      {0, 1, noPrevious + noNext, "第0页/共0页"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " rows, page " << c.requested);
    const Pager pager(c.requested, 15, c.count, base);
    EXPECT_EQ(renderPartial("pagerbuttons.mustache", pager), c.buttons);
    EXPECT_EQ(renderPartial("pagerlabel.mustache", pager),
              "<span class=\"button\">" + c.label + "</span>");
  }
}

}  // namespace
