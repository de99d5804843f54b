/*
 * Turns recording options and a snapshot of displays and windows into a source, a scale and a
 * video size. A crop area is resolved first, because the display id it yields feeds the source
 * selection; the selected source then gives the scale, the scale gives the pixel size, and the
 * H.264 cap comes last. A failing step returns its message at once, and the lines gathered in the
 * geometry so far are dropped with it. Nothing is kept between calls.
 */
#include "recording/capture_source.h"

#include <cmath>

#include <fmt/format.h>

#include "recording/capture_plan.h"

namespace fw::recording {
namespace {

// Saturates before the cast, because converting an out-of-range double to an integer is undefined.
// NaN and anything up to 0 give 0, 4294967295 and above give the maximum, and fractions are cut
// off: 1920.9 gives 1920.
std::uint32_t to_u32(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(value);
}

// Both edges count as inside, so neighbouring displays share their border: x = 1920 lies in
// 0..1920 and in 1920..3840. Callers take the first match, so list order decides.
bool contains_point(const Rect& r, double x, double y) {
  return r.x <= x && x <= r.x + r.width && r.y <= y && y <= r.y + r.height;
}

// The pointer refers into `content` and is valid only while that list stays unchanged.
const ShareableDisplay* display_with_id(const ShareableContent& content, std::uint32_t id) {
  for (const auto& d : content.displays) {
    if (d.display_id == id) return &d;
  }
  return nullptr;
}

const ShareableDisplay* find_display_containing_point(const ShareableContent& content, double x, double y) {
  for (const auto& d : content.displays) {
    if (contains_point(d.frame, x, y)) return &d;
  }
  return nullptr;
}

// Offsets left of or above the display become 0, and so does NaN.
double nan_to_zero_max0(double v) { return std::isnan(v) || v < 0 ? 0 : v; }

// min that takes the other operand when one is NaN.
double min_of(double a, double b) {
  // When both are NaN the result is NaN too, which `to_u32` turns into a size of 0.
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

}  // namespace

// Tries a display that holds the whole area, then one that holds its centre, and otherwise settles
// on index 0. Lines are appended as it goes, so `printed` has the first line even when the call
// fails.
std::expected<CaptureDisplayChoice, std::string> resolve_capture_display(const CaptureArea& area,
                                                                         CaptureDisplays& displays,
                                                                         std::vector<std::string>& printed) {
  const auto f = display_float;
  printed.push_back(fmt::format("Setting crop area (absolute coords): x={}, y={}, width={}, height={}", f(area.x),
                                f(area.y), f(area.width), f(area.height)));
  const std::vector<Rect> list = displays.list_active_displays();
  // This also guarantees that index 0 exists for the last fallback below.
  if (list.empty()) return std::unexpected(std::string("No active display to record the crop area from"));
  CaptureDisplayChoice c;
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Rect& d = list[i];
    // The edges are inclusive, so an area exactly as large as its display fits.
    if (d.x <= area.x && area.x + area.width <= d.x + d.width && d.y <= area.y && area.y + area.height <= d.y + d.height) {
      chosen = i;
      printed.push_back(fmt::format("✅ Crop area is within display {} at ({}, {}) {}x{}", i, f(d.x), f(d.y),
                                    f(d.width), f(d.height)));
      break;
    }
  }
  if (!chosen) {
    printed.push_back("⚠️ WARNING: Crop area spans multiple displays or is out of bounds!");
    printed.push_back("   Available displays:");
    for (std::size_t i = 0; i < list.size(); ++i) {
      printed.push_back(fmt::format("   Display {}: x={}, y={}, width={}, height={}", i, f(list[i].x), f(list[i].y),
                                    f(list[i].width), f(list[i].height)));
    }
    // An area from x = 1900 to 2000 has its centre at 1950 and goes to the display that starts at
    // 1920.
    const double cx = area.x + area.width * 0.5, cy = area.y + area.height * 0.5;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (contains_point(list[i], cx, cy)) {
        chosen = i;
        printed.push_back(fmt::format("   Using display {} (contains area center)", i));
        break;
      }
    }
  }
  c.display_index = chosen.value_or(0);
  // Without a match the origin stays (0, 0) even if display 0 lies elsewhere, so the relative
  // position equals the absolute one.
  if (chosen) {
    c.display_x = list[*chosen].x;
    c.display_y = list[*chosen].y;
  }
  const Rect& d = list[c.display_index];
  // For an area at x = 1900 on a display starting at 1920 the difference is -20, which becomes 0.
  c.relative_x = nan_to_zero_max0(area.x - c.display_x);
  c.relative_y = nan_to_zero_max0(area.y - c.display_y);
  // The size is limited to what is left of the display after the offset: at offset 1800 on a 1920
  // wide display, a width of 240 becomes 120. An offset past the edge leaves a negative rest,
  // which `to_u32` makes 0.
  c.area_width = to_u32(min_of(area.width, d.width - c.relative_x));
  c.area_height = to_u32(min_of(area.height, d.height - c.relative_y));
  printed.push_back(fmt::format("🔄 Converting to display-relative coords: ({}, {}) -> ({}, {}), size {}x{}", f(area.x),
                                f(area.y), f(c.relative_x), f(c.relative_y), c.area_width, c.area_height));
  printed.push_back(fmt::format("🖥️ Will record from display {}", c.display_index));
  // An index without a capture target gives id 0, and the caller then looks that up like any other
  // id.
  c.display_id = displays.resolve_display_capture_target(c.display_index).value_or(0);
  return c;
}

// Picks a window when `target_id` is set, else a display. With `expected` set, each mismatch is an
// error; only the unpinned paths may fall back to the first display. The result holds copies of
// the window and display, so it doesn't depend on `content` afterwards.
std::expected<CaptureSource, std::string> select_capture_source(const ShareableContent& content,
                                                                std::optional<std::uint32_t> target_id,
                                                                std::optional<std::uint32_t> expected,
                                                                std::uint32_t capture_display_id) {
  if (target_id) {
    const ShareableWindow* window = nullptr;
    for (const auto& w : content.windows) {
      if (w.window_id == *target_id) window = &w;
      if (window) break;
    }
    if (!window) {
      return std::unexpected(fmt::format(
          "Window target {} disappeared before capture could start; call recording_list_sources again", *target_id));
    }
    const Rect& wf = window->frame;
    // A window belongs to the display under its centre, which may be none when the centre is off
    // all displays.
    const ShareableDisplay* centre =
        find_display_containing_point(content, wf.x + wf.width * 0.5, wf.y + wf.height * 0.5);
    const ShareableDisplay* display = nullptr;
    // The checks go from coarse to fine: the pinned display exists, the window's centre is on it,
    // then the whole frame fits. Each has its own message, so their order decides which one the
    // user sees.
    if (expected) {
      const ShareableDisplay* pinned = display_with_id(content, *expected);
      if (!pinned) {
        return std::unexpected(fmt::format("expected isolated displayId {} disappeared before native SCK startup", *expected));
      }
      if (!centre || centre->display_id != *expected) {
        return std::unexpected(fmt::format(
            "exact window {} moved off expected isolated displayId {} before native SCK startup; refusing "
            "first/physical-display fallback",
            *target_id, *expected));
      }
      const Rect& d = pinned->frame;
      // One point of slack on each side: on a display ending at x = 1920, a right edge at 1920.5
      // passes and one at 1921.5 fails.
      const bool inside = wf.x >= d.x - 1 && wf.y >= d.y - 1 && d.x + d.width + 1 >= wf.x + wf.width &&
                          d.y + d.height + 1 >= wf.y + wf.height;
      if (!inside) {
        return std::unexpected(fmt::format(
            "exact window {} is not wholly contained by expected isolated displayId {} at native SCK startup",
            *target_id, *expected));
      }
      display = pinned;
    } else {
      // Unpinned, a window with its centre off all displays still gets the first one, since a
      // display is needed for the content size and the scale fallback.
      display = centre ? centre : (content.displays.empty() ? nullptr : &content.displays.front());
      if (!display) return std::unexpected(std::string("No SCDisplay available for the selected window"));
    }
    return CaptureSource{true, *window, *display};
  }
  if (expected) {
    // The pin must equal the id passed in before it is looked up, so a pin to an existing display
    // is still refused when the ids differ.
    if (*expected != capture_display_id) {
      return std::unexpected(fmt::format("Capture display changed before SCK startup; expected isolated displayId {}", *expected));
    }
    const ShareableDisplay* pinned = display_with_id(content, *expected);
    if (!pinned) {
      return std::unexpected(
          fmt::format("Expected isolated displayId {} disappeared before SCK startup; refusing fallback", *expected));
    }
    return CaptureSource{false, std::nullopt, *pinned};
  }
  const ShareableDisplay* display = display_with_id(content, capture_display_id);
  // An id that matches no display, such as 0 when no area was given, falls back to the first one.
  if (!display) display = content.displays.empty() ? nullptr : &content.displays.front();
  if (!display) return std::unexpected(std::string("No SCDisplay available"));
  return CaptureSource{false, std::nullopt, *display};
}

// Pixel width over point width of the current mode, at least 1: 5120 / 2560 gives 2. A missing
// mode, a zero point width or a NaN ratio gives 1.
double display_backing_scale(const ShareableDisplay& display) {
  if (!display.mode_pixel_width || !display.mode_point_width) return 1;
  if (*display.mode_point_width == 0) return 1;
  const double q = *display.mode_pixel_width / *display.mode_point_width;
  return q > 1 ? q : 1;
}

std::expected<CaptureGeometry, std::string> plan_capture_geometry(const RecordingOptions& options,
                                                                  const ShareableContent& content,
                                                                  CaptureDisplays& displays) {
  CaptureGeometry g;
  std::uint32_t capture_display_id = 0;
  // The area is resolved for window targets as well, so its lines are printed and its errors end
  // the start, although the window branch below doesn't crop.
  if (options.area) {
    auto choice = resolve_capture_display(*options.area, displays, g.printed);
    if (!choice) return std::unexpected(std::move(choice.error()));
    capture_display_id = choice->display_id;
    g.area = *choice;
  }
  auto source = select_capture_source(content, options.target_id, options.expected_isolated_display_id,
                                      capture_display_id);
  if (!source) return std::unexpected(std::move(source.error()));
  g.source = std::move(*source);
  g.content_width = g.source.display.frame.width;
  g.content_height = g.source.display.frame.height;

  const double display_scale = display_backing_scale(g.source.display);
  std::optional<double> window_scale;
  if (g.source.is_window) window_scale = g.source.window->filter_scale;
  // The window's own scale wins if it is finite and at least 1; a filter scale of 0.5 is passed
  // over for the display's scale.
  if (window_scale && std::isfinite(*window_scale) && *window_scale >= 1) {
    g.scale = *window_scale;
  } else if (std::isfinite(display_scale) && display_scale >= 1) {
    g.scale = display_scale;
  } else {
    g.scale = 1;
  }
  // Shows the window's raw filter scale even if it was rejected above, so the printed line can
  // tell it from the scale in use.
  const double shown_filter = g.source.is_window ? window_scale.value_or(display_scale) : display_scale;
  g.printed.push_back(fmt::format("🖥️  SC source display Some({}): frame={}x{} pts, backing scale={} (filter={}, display={})",
                                  g.source.display.display_id, display_float(g.content_width),
                                  display_float(g.content_height), display_float(g.scale), display_float(shown_filter),
                                  display_float(display_scale)));

  // The window test comes before the area test, so a window target keeps its full frame and `crop`
  // stays false. All three branches turn points into pixels: 100 points at scale 2 give 200.
  if (g.source.is_window) {
    g.pixel_width = to_u32(g.source.window->frame.width * g.scale);
    g.pixel_height = to_u32(g.source.window->frame.height * g.scale);
  } else if (g.area) {
    g.pixel_width = to_u32(g.area->area_width * g.scale);
    g.pixel_height = to_u32(g.area->area_height * g.scale);
    g.crop = true;
  } else {
    g.pixel_width = to_u32(g.content_width * g.scale);
    g.pixel_height = to_u32(g.content_height * g.scale);
  }
  std::tie(g.capture_width, g.capture_height) = h264_level52_capture_size(g.pixel_width, g.pixel_height, options.fps);
  // Compares with the normalized size, so rounding to even alone prints nothing: 1921 becoming
  // 1920 is silent, 5120 becoming 3956 is reported.
  if (g.capture_width != normalize_length(g.pixel_width) || g.capture_height != normalize_length(g.pixel_height)) {
    g.printed.push_back(fmt::format("🎚️ H.264 WebCodecs-safe capture cap: {}x{} -> {}x{} @ {}fps (level 5.2 macroblock budget)",
                                    g.pixel_width, g.pixel_height, g.capture_width, g.capture_height, options.fps));
  }
  return g;
}

}  // namespace fw::recording
