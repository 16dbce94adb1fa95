/*
 * Draws lendings and returns per day as an SVG bar chart, built up as one string. A first pass
 * over the days finds the highest single count, which sets the vertical scale; a second pass draws
 * two bars for each day in its slot. The counts come from a map that may lack days.
 */
#include "pages/ActivityChart.h"

#include <algorithm>
#include <cstdio>

namespace pages {

namespace {

// The drawing, in SVG user units; the element scales to its container's width.
constexpr double kWidth = 640;
constexpr double kHeight = 200;
// The plot area is 596 units wide (632 - 36) and 148 high (172 - 24); the margins hold the scale,
// legend and dates.
constexpr double kPlotLeft = 36;
constexpr double kPlotRight = 632;
constexpr double kPlotTop = 24;
constexpr double kPlotBottom = 172;
constexpr double kBarShareOfSlot = 0.4;  // each of the two bars; the rest is the gap

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string out = text;
  // "12.50" → "12.5", "12.00" → "12": the same value in fewer bytes.
  out.erase(out.find_last_not_of('0') + 1);
  // The two decimals ensure a point that halts the stripping of zeros: "200.00" becomes "200." and
  // then "200", not "2".
  if (out.back() == '.') out.pop_back();
  return out;
}

void bar(std::string& svg, const char* cls, const char* label, const std::string& day,
         std::int64_t count, double x, double width, double unit) {
  // SVG's y grows downwards, so a bar's top edge is the plot's foot minus its height.
  const double height = static_cast<double>(count) * unit;
  svg += "<rect class=\"";
  svg += cls;
  svg += "\" x=\"" + number(x) + "\" y=\"" + number(kPlotBottom - height) + "\" width=\"" +
         number(width) + "\" height=\"" + number(height) + "\" data-day=\"" + day +
         "\" data-count=\"" + std::to_string(count) + "\"><title>" + day + " " + label + " " +
         std::to_string(count) + "</title></rect>";
}

void text(std::string& svg, double x, double y, const char* anchor, const std::string& content) {
  svg += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor + "\">" +
         content + "</text>";
}

}  // namespace

std::string activitySvg(DayNumber first, DayNumber last,
                        const std::map<DayNumber, DayCounts>& counts) {
  // At least 1, so that a range with last before first does not divide by zero below; the loops
  // then draw no bars.
  const std::int64_t days = std::max<std::int64_t>(last - first + 1, 1);
  std::int64_t busiest = 0;
  for (DayNumber day = first; day <= last; ++day) {
    if (auto found = counts.find(day); found != counts.end()) {
      busiest = std::max({busiest, found->second.lendings, found->second.returns});
    }
  }
  const double slot = (kPlotRight - kPlotLeft) / static_cast<double>(days);
  // With a busiest count of 4 a single event is 148 / 4 = 37 units high, so a count of 3 gives a
  // bar of 111 with its top at y = 61. A busiest count of 0 skips the division.
  const double unit = busiest > 0 ? (kPlotBottom - kPlotTop) / static_cast<double>(busiest) : 0;

  std::string svg;
  // An estimate that saves reallocations as the bars are appended; the string can still grow
  // beyond it.
  svg.reserve(static_cast<std::size_t>(days) * 360 + 1024);
  svg += "<svg class=\"activity-chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
         number(kWidth) + " " + number(kHeight) + "\" role=\"img\" aria-label=\"每日借出与归还\">";
  // Axes, the busiest day's count as the scale, and the legend.
  svg += "<path class=\"axis\" d=\"M" + number(kPlotLeft) + " " + number(kPlotTop) + "V" +
         number(kPlotBottom) + "H" + number(kPlotRight) + "\"/>";
  // With no events in the range the scale has no top: one "0" at the foot says it all.
  if (busiest > 0) text(svg, kPlotLeft - 4, kPlotTop + 4, "end", std::to_string(busiest));
  text(svg, kPlotLeft - 4, kPlotBottom, "end", "0");
  svg += "<rect class=\"key-lend\" x=\"470\" y=\"6\" width=\"10\" height=\"10\"/>";
  text(svg, 484, 15, "start", "借出");
  svg += "<rect class=\"key-return\" x=\"530\" y=\"6\" width=\"10\" height=\"10\"/>";
  text(svg, 544, 15, "start", "归还");

  svg += "<g class=\"bars\">";
  for (DayNumber day = first; day <= last; ++day) {
    const DayCounts shown = [&] {
      auto found = counts.find(day);
      // Days missing from the map still get their two bars, carrying the date and count.
      return found == counts.end() ? DayCounts{} : found->second;
    }();
    const std::string date = formatDate(day);
    const double x = kPlotLeft + static_cast<double>(day - first) * slot;
    const double width = slot * kBarShareOfSlot;
    // The bars cover 0.1 to 0.5 and 0.5 to 0.9 of the slot, leaving a tenth free on each side.
    // Over 10 days a slot is 59.6 wide, so the first day's bars start at 41.96 and 65.8, each
    // 23.84 wide.
    bar(svg, "bar-lend", "借出", date, shown.lendings, x + slot * 0.1, width, unit);
    bar(svg, "bar-return", "归还", date, shown.returns, x + slot * 0.5, width, unit);
  }
  svg += "</g>";
  // The first and last day under the axis.
  text(svg, kPlotLeft, kHeight - 8, "start", formatDate(first));
  // Anchored at its end, so the date stays inside the right edge of the plot.
  text(svg, kPlotRight, kHeight - 8, "end", formatDate(last));
  svg += "</svg>";
  return svg;
}

}  // namespace pages
