/*
 * Turns native window records and display descriptions into JSON entries that say what can be
 * recorded and at which pixel size. Window records are first filtered and cleaned into
 * CaptureTarget values; each target is then matched to a display by its bounds, and that display
 * supplies the scale unless a usable measured one is given. The functions share no state, so a
 * caller passes the same display list wherever indices are to agree.
 */
#include "capture/agent_sources.h"

#include <algorithm>
#include <cmath>

#include "common/utf8.h"

namespace fw::capture {
namespace {

constexpr double kMinWindowPoints = 50.0;

json::Value area_json(const CaptureArea& area) {
  return json::Value{{"height", area.height}, {"width", area.width}, {"x", area.x}, {"y", area.y}};
}

// Refuses NaN, infinities and scales below 1.0, so that a bad value falls through to the next
// choice.
bool usable_scale(double scale) { return std::isfinite(scale) && scale >= 1.0; }

std::uint32_t pixels(double points, double scale) {
  // Negative sizes become 0, but a NaN passes through std::max with this argument order, hence the
  // check below. The cap keeps the conversion in range, since converting a larger double to 32
  // bits is undefined. Fractions are cut off: 100.7 points at 1.0 give 100 pixels.
  const double value = std::max(points, 0.0) * scale;
  if (std::isnan(value)) return 0;
  return static_cast<std::uint32_t>(std::min(value, 4294967295.0));
}

}  // namespace

std::optional<std::size_t> display_of(const CaptureArea& bounds, const std::vector<DisplayInfo>& displays) {
  const double cx = bounds.x + bounds.width * 0.5;
  const double cy = bounds.y + bounds.height * 0.5;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const auto& d = displays[i];
    // Inclusive edges mean that a centre on a border shared by two displays matches both, and the
    // lower index wins by being tried first.
    if (d.x <= cx && cx <= d.x + d.width && d.y <= cy && cy <= d.y + d.height) return i;
  }
  const auto overlap = [](double start, double size, double other_start, double other_size) {
    // The clamp to 0 matters for the product below: without it, a window apart from a display on
    // both axes would multiply two negative lengths into a positive area.
    return std::max(0.0, std::min(start + size, other_start + other_size) - std::max(start, other_start));
  };
  std::optional<std::size_t> best;
  double best_area = 0;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const auto& d = displays[i];
    const double area = overlap(bounds.x, bounds.width, d.x, d.width) * overlap(bounds.y, bounds.height, d.y, d.height);
    // The strict comparison keeps the earlier display on equal areas and never picks one with no
    // overlap.
    if (area > best_area) {
      best_area = area;
      best = i;
    }
  }
  return best;
}

std::vector<CaptureTarget> window_targets_from_windows(const std::vector<NativeWindow>& windows) {
  std::vector<CaptureTarget> targets;
  for (const auto& w : windows) {
    // Written as a negated >= so that a NaN size is dropped as well; exactly 50 stays.
    if (!(w.width >= kMinWindowPoints) || !(w.height >= kMinWindowPoints)) continue;
    CaptureTarget target;
    target.id = static_cast<std::uint32_t>(w.window);
    target.title = utf8::lossy(w.title);
    target.width = w.width;
    target.height = w.height;
    target.is_window = true;
    target.bounds = CaptureArea{w.x, w.y, w.width, w.height};
    target.owner_pid = w.pid > 0 ? w.pid : 0;
    target.app_name = utf8::lossy(w.app_name);
    targets.push_back(std::move(target));
  }
  return targets;
}

std::expected<std::vector<CaptureTarget>, std::string> list_shareable_windows(const Backend& backend) {
  auto windows = backend.live_windows();
  if (!windows) return std::unexpected("could not enumerate ScreenCaptureKit windows: " + windows.error());
  return window_targets_from_windows(*windows);
}

// With an empty map, window_targets_to_json finds no measured scale and each entry falls back to
// its display's.
WindowScales window_point_pixel_scales(const std::vector<CaptureTarget>&) { return {}; }

json::Value window_target_json(const CaptureTarget& target, const std::vector<DisplayInfo>& displays,
                               std::optional<double> window_scale) {
  json::Value entry{{"app_name", target.app_name},
                    {"bounds", target.bounds ? area_json(*target.bounds) : json::Value(nullptr)},
                    {"height", target.height},
                    {"id", target.id},
                    {"is_window", target.is_window},
                    {"owner_pid", target.owner_pid},
                    {"title", target.title},
                    {"width", target.width}};
  // Without bounds, displays or a match, the entry keeps just its target keys, so the display keys
  // appear together or not at all.
  if (!target.bounds || displays.empty()) return entry;
  const auto index = display_of(*target.bounds, displays);
  if (!index) return entry;
  const DisplayInfo& display = displays[*index];
  const bool measured = window_scale && usable_scale(*window_scale);
  // Order of choice: usable measured scale, usable display scale, then 1.0.
  const double scale = measured ? *window_scale : usable_scale(display.scale_factor) ? display.scale_factor : 1.0;
  const std::uint32_t width = pixels(target.bounds->width, scale);
  const std::uint32_t height = pixels(target.bounds->height, scale);
  entry["backingScale"] = scale;
  entry["backingScaleSource"] = measured ? "screen-capture-kit-content-filter" : "containing-display-fallback";
  entry["displayBackingScale"] = display.scale_factor;  // null when not finite
  entry["displayId"] = display.display_id;
  entry["displayIndex"] = static_cast<std::uint64_t>(*index);
  // One factor is widened before multiplying; in 32 bits, 65536 × 65536 would wrap to 0.
  entry["pixelArea"] = static_cast<std::uint64_t>(width) * height;
  entry["pixelHeight"] = height;
  entry["pixelWidth"] = width;
  return entry;
}

json::Value window_targets_to_json(const std::vector<CaptureTarget>& windows, const WindowScales& scales,
                                   const std::vector<DisplayInfo>& displays) {
  json::Value list = json::Value::array();
  for (const auto& window : windows) {
    const auto scale = scales.find(window.id);
    list.push_back(window_target_json(window, displays,
                                      scale == scales.end() ? std::nullopt : std::optional<double>(scale->second)));
  }
  return list;
}

json::Value source_displays_json(const std::vector<DisplayInfo>& displays, std::optional<std::size_t> default_index) {
  json::Value list = json::Value::array();
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const auto& d = displays[i];
    // `default_index == i` compares an optional with a value, so it is false for every display
    // when there is no default. The pixel product is widened to 64 bits as for windows.
    list.push_back(json::Value{{"area", area_json(CaptureArea{d.x, d.y, d.width, d.height})},
                               {"backingScale", d.scale_factor},
                               {"displayId", d.display_id},
                               {"displayIndex", static_cast<std::uint64_t>(i)},
                               {"isDefault", default_index == i},
                               {"pixelArea", static_cast<std::uint64_t>(d.pixel_width) * d.pixel_height},
                               {"pixelHeight", d.pixel_height},
                               {"pixelWidth", d.pixel_width}});
  }
  return list;
}

}  // namespace fw::capture
