/*
 * Turns raw display records into bounds, scaled pixel sizes, names and a JSON body. A
 * DisplaySystem supplies the records: list_active_display_bounds feeds list_active_displays, which
 * in turn feeds display_bounds_json, while list_displays adds the scale and pixel sizes that
 * display_friendly_name and default_display_index work on. Both enumerations put the same stand-by
 * rectangle in place of an empty result, so code further on can read the first entry without a
 * check.
 */
#include "capture/displays.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>

#include "capture/virtual_display_state.h"
#include "framewell_capture.h"

namespace fw::capture {
namespace {

class NativeDisplaySystem final : public DisplaySystem {
 public:
  std::vector<RawDisplay> active_displays() const override {
    // The first call passes no buffer and only learns how many records to allocate.
    std::uint64_t count = framewell_display_list(nullptr, 0);
    std::vector<FwDisplayRecord> records(count);
    // The set can change between the two calls: keep only what the second one wrote.
    count = std::min<std::uint64_t>(framewell_display_list(records.data(), records.size()), records.size());
    std::vector<RawDisplay> displays;
    for (std::uint64_t i = 0; i < count; ++i) {
      const FwDisplayRecord& r = records[i];
      RawDisplay d{r.x, r.y, r.width, r.height, r.display_id, std::nullopt, std::nullopt, r.is_builtin != 0};
      // Both widths at 0 mean no readable mode, and the optionals stay empty. If just one is 0,
      // both are stored and scale_from_mode deals with a point width of 0.
      if (r.mode_point_width || r.mode_pixel_width) {
        d.mode_pixel_width = r.mode_pixel_width;
        d.mode_point_width = r.mode_point_width;
      }
      displays.push_back(d);
    }
    return displays;
  }
  bool is_active_virtual_display(std::uint32_t display_id) const override {
    const auto state = read_virtual_display_state();
    // An identifier of 0 never matches, because 0 is also the identifier of the stand-by entry,
    // which must not be named a virtual display.
    return state && state->active && state->display_id != 0 && state->display_id == display_id;
  }
};

// The size text "<w>×<h>" of the friendly names.
std::uint32_t whole_points(double value) {
  // Converting NaN, a negative or a too large double to an unsigned integer is undefined in C++,
  // so these cases are settled before the cast. 1024.7 gives 1024, -5 gives 0.
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

const DisplaySystem& native_display_system() {
  static const NativeDisplaySystem system;
  return system;
}

std::string plain_number(double value) {
  // Below 1e15 a whole double converts to long long exactly, so 1512.0 prints as "1512" and
  // -1920.0 as "-1920". The finite test comes first, so infinities and NaN never reach the cast.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
    return fmt::format("{}", static_cast<long long>(value));
  }
  std::string text = fmt::format("{}", value);
  if (text.find('e') == std::string::npos) return text;
  return fmt::format("{:f}", value);  // no exponent, even for the odd tiny or huge coordinate
}

std::vector<DisplayBounds> list_active_display_bounds(const DisplaySystem& system) {
  std::vector<DisplayBounds> list;
  for (const RawDisplay& d : system.active_displays()) list.push_back({d.x, d.y, d.width, d.height, d.display_id});
  // Returning here, before any text is built, means that the stand-by entry is never printed as if
  // it were a real display.
  if (list.empty()) return {{0, 0, 4000, 3000, 0}};
  std::string lines;
  for (const DisplayBounds& b : list) {
    lines += fmt::format("Display {}: x={}, y={}, width={}, height={}\n", b.display_id, plain_number(b.x),
                         plain_number(b.y), plain_number(b.width), plain_number(b.height));
  }
  // All lines go out in one call, which keeps those of one enumeration together when other threads
  // print too.
  std::fputs(lines.c_str(), stdout);
  std::fflush(stdout);
  return list;
}

double scale_from_mode(std::optional<std::uint32_t> pixel_width, std::optional<std::uint32_t> point_width) {
  // Both optionals are tested before they are read, and a point width of 0 would otherwise divide
  // by zero. 3024 pixels over 1512 points give 2.0; 960 over 1920 give 0.5, which is raised to
  // 1.0.
  if (!pixel_width || !point_width || *point_width == 0) return 1.0;
  const double scale = static_cast<double>(*pixel_width) / static_cast<double>(*point_width);
  return scale < 1.0 ? 1.0 : scale;
}

std::uint32_t pixel_extent(double points, double scale) {
  if (std::isnan(points)) points = 0;
  const double pixels = std::min(std::max(points, 0.0) * scale, 4294967295.0);
  // An infinite extent times a scale of 0 is NaN, and std::min hands a NaN first argument through,
  // so the product needs its own test before the cast. For ordinary values the fraction is cut:
  // 1367 × 1.5 = 2050.5 gives 2050.
  if (std::isnan(pixels)) return 0;
  return static_cast<std::uint32_t>(pixels);
}

std::vector<DisplayInfo> list_displays(const DisplaySystem& system) {
  // One enumeration serves both the lines and the modes.
  std::vector<RawDisplay> raw = system.active_displays();
  std::vector<DisplayInfo> list;
  if (raw.empty()) {
    list.push_back({0, 0, 4000, 3000, 1.0, 0, 4000, 3000});
    return list;
  }
  std::string lines;
  for (const RawDisplay& d : raw) {
    lines += fmt::format("Display {}: x={}, y={}, width={}, height={}\n", d.display_id, plain_number(d.x),
                         plain_number(d.y), plain_number(d.width), plain_number(d.height));
    const double scale = scale_from_mode(d.mode_pixel_width, d.mode_point_width);
    list.push_back({d.x, d.y, d.width, d.height, scale, d.display_id, pixel_extent(d.width, scale),
                    pixel_extent(d.height, scale)});
  }
  std::fputs(lines.c_str(), stdout);
  std::fflush(stdout);
  return list;
}

std::vector<CaptureArea> list_active_displays(const DisplaySystem& system) {
  std::vector<CaptureArea> rects;
  for (const DisplayBounds& b : list_active_display_bounds(system)) rects.push_back({b.x, b.y, b.width, b.height});
  return rects;
}

std::string display_friendly_name(const DisplayInfo& display, const DisplaySystem& system) {
  const std::string size = fmt::format("{}\u00D7{}", whole_points(display.width), whole_points(display.height));
  // The virtual display is tested first, so it keeps its name even when its record also carries
  // the built-in flag.
  if (system.is_active_virtual_display(display.display_id)) return "Virtual Display (" + size + ")";
  // DisplayInfo has no built-in flag, so the records are read again and matched by identifier. A
  // display that has gone since the list was made falls through to the external names.
  for (const RawDisplay& d : system.active_displays()) {
    if (d.display_id == display.display_id && d.builtin) return "Built-in Retina (" + size + ")";
  }
  // Any scale below 2 gets the 1× suffix, so a display at 1.5 does as well.
  if (display.scale_factor >= 2.0) return "External (" + size + ")";
  return "External (" + size + " 1\u00D7)";
}

std::optional<std::size_t> default_display_index(const std::vector<DisplayInfo>& displays) {
  if (displays.empty()) return std::nullopt;
  std::size_t best = 0;
  // One factor is widened before multiplying: 65536 × 65536 would wrap to 0 in 32 bits.
  auto area = [](const DisplayInfo& d) { return static_cast<std::uint64_t>(d.pixel_width) * d.pixel_height; };
  for (std::size_t i = 1; i < displays.size(); ++i) {
    // The strict comparison keeps the earlier index when areas are equal.
    if (area(displays[i]) > area(displays[best])) best = i;
  }
  return best;
}

json::Value display_bounds_json(const DisplaySystem& system) {
  const std::vector<CaptureArea> rects = list_active_displays(system);
  json::Value displays = json::Value::array();
  for (const CaptureArea& r : rects) {
    displays.push_back(json::Value{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}});
  }
  // The main display is the first entry (the stand-by entry when none is active).
  return json::Value{{"displays", std::move(displays)}, {"width", rects.front().width}, {"height", rects.front().height}};
}

}  // namespace fw::capture
