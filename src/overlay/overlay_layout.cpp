/*
 * Names the overlays, writes their page queries and finds which display holds a point, all without
 * shared state. overlay_label and is_overlay_label must agree on one label form, because windows
 * named by the first are later recognised by the second.
 */
#include "overlay/overlay_layout.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace fw::overlay {

std::string overlay_label(std::size_t index) { return index == 0 ? "overlay" : fmt::format("overlay-{}", index); }

bool is_overlay_label(std::string_view label) {
  if (label == "overlay") return true;
  constexpr std::string_view prefix = "overlay-";
  // The size test rejects a bare "overlay-", which all_of would otherwise accept because it is
  // true for an empty range.
  if (label.size() <= prefix.size() || label.substr(0, prefix.size()) != prefix) return false;
  const std::string_view digits = label.substr(prefix.size());
  // isdigit is undefined for negative char values, hence the cast.
  return std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

std::string query_number(double value) {
  if (value == 0) return "0";  // -0 too
  return fmt::format("{}", value);
}

std::string overlay_page(std::string_view mode, std::size_t index, const CaptureArea& display, bool still) {
  std::string page = fmt::format("selection-overlay.html?mode={}&displayIndex={}&displayX={}&displayY={}&displayWidth={}&displayHeight={}",
                                 mode, index, query_number(display.x), query_number(display.y),
                                 query_number(display.width), query_number(display.height));
  if (still) page += "&still=1";
  return page;
}

std::optional<std::size_t> display_at_inclusive(const std::vector<CaptureArea>& displays, double x, double y) {
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const CaptureArea& d = displays[i];
    // Where displays touch, the earlier one wins: with widths 1920 and 1440 side by side, x = 1920
    // gives index 0 here but 1 in display_at. A NaN fails the comparisons and gives none.
    if (x >= d.x && x <= d.x + d.width && y >= d.y && y <= d.y + d.height) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> display_at(const std::vector<CaptureArea>& displays, double x, double y) {
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const CaptureArea& d = displays[i];
    if (x >= d.x && x < d.x + d.width && y >= d.y && y < d.y + d.height) return i;
  }
  return std::nullopt;
}

}  // namespace fw::overlay
