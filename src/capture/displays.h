// The system's single view of the displays: the active displays in display-index order (main first),
// their backing scale and pixel size, names, the default display, the rectangles-only form and the
// body of `get_display_info`. Nothing is cached; every call asks the display system afresh. Any
// thread; no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_types.h"
#include "common/json.h"

namespace fw::capture {

// One display as the display system reports it.
struct RawDisplay {
  double x = 0, y = 0, width = 0, height = 0;
  std::uint32_t display_id = 0;
  // The display mode's pixel and point widths; none when the mode cannot be read.
  std::optional<std::uint32_t> mode_pixel_width;
  std::optional<std::uint32_t> mode_point_width;
  bool builtin = false;
};

// Where the displays come from: the X server in the application, a table in tests.
class DisplaySystem {
 public:
  virtual ~DisplaySystem() = default;
  virtual std::vector<RawDisplay> active_displays() const = 0;
  // True when the virtual capture display is active and has this identifier.
  virtual bool is_active_virtual_display(std::uint32_t display_id) const = 0;
};

// The X server (framewell_display_list) and the native virtual capture display status.
const DisplaySystem& native_display_system();

struct DisplayBounds {
  double x = 0, y = 0, width = 0, height = 0;
  std::uint32_t display_id = 0;
};

struct DisplayInfo {
  double x = 0, y = 0, width = 0, height = 0;
  double scale_factor = 1.0;
  std::uint32_t display_id = 0;
  std::uint32_t pixel_width = 0, pixel_height = 0;
};

// Never empty: the stand-by entry 4000 × 3000 at (0, 0) with id 0 when no display is active. Writes
// "Display <id>: x=<x>, y=<y>, width=<w>, height=<h>" per active display to standard output.
std::vector<DisplayBounds> list_active_display_bounds(const DisplaySystem& system = native_display_system());
std::vector<DisplayInfo> list_displays(const DisplaySystem& system = native_display_system());
std::vector<CaptureArea> list_active_displays(const DisplaySystem& system = native_display_system());

// Scale: mode pixel width ÷ point width, at least 1 (1 without a mode or with a point width of 0).
double scale_from_mode(std::optional<std::uint32_t> pixel_width, std::optional<std::uint32_t> point_width);
// The integer part of min(max(points, 0) × scale, 4294967295); NaN counts as 0.
std::uint32_t pixel_extent(double points, double scale);

std::string display_friendly_name(const DisplayInfo& display, const DisplaySystem& system = native_display_system());
std::optional<std::size_t> default_display_index(const std::vector<DisplayInfo>& displays);

// Shortest decimal form without exponent and without a fraction for whole numbers (1512, -1920, 982.5).
std::string plain_number(double value);

// {"displays":[{"height","width","x","y"}…],"height","width"}: the main display's size and every
// rectangle of list_active_displays; keys in byte order; non-finite numbers null. Never fails.
json::Value display_bounds_json(const DisplaySystem& system = native_display_system());

}  // namespace fw::capture
