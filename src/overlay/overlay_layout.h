// Pure geometry and names of the selection overlays: one overlay per display, labelled "overlay"
// (display 0) and "overlay-<n>", each loading "selection-overlay.html" with its display's frame in
// the query. Rectangles are points in desktop coordinates, origin at the main display's top left.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/capture_area.h"

namespace fw::overlay {

// "overlay" for index 0, "overlay-<index>" otherwise.
std::string overlay_label(std::size_t index);
// Whether `label` is "overlay" or "overlay-" followed by decimal digits (any number of displays).
bool is_overlay_label(std::string_view label);

// A number as the page query shows it: shortest round trip, integral values without a fraction
// ("1920", "-200", "982.5").
std::string query_number(double value);

// "selection-overlay.html?mode=<mode>&displayIndex=<i>&displayX=…&displayY=…&displayWidth=…
// &displayHeight=…", with "&still=1" appended when `still` (no compositor: the page paints the
// display's picture under its dark layer). Not URL-encoded: every value is a word or a number.
std::string overlay_page(std::string_view mode, std::size_t index, const CaptureArea& display, bool still);

// The first display holding (x, y) with every edge included (the focus choice), or none.
std::optional<std::size_t> display_at_inclusive(const std::vector<CaptureArea>& displays, double x, double y);
// The first display holding (x, y) with left and top included, right and bottom excluded (the
// pointer tracking's choice), or none.
std::optional<std::size_t> display_at(const std::vector<CaptureArea>& displays, double x, double y);

}  // namespace fw::overlay
