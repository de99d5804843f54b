// A scripted BackgroundShell for unit tests: windows with physical geometry and a page zoom,
// monitors and displays from tables, a log of every change in order, and failures on request.
// Single-threaded.
#pragma once

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "editor/background_shell.h"

namespace fw::editor {

// Each label maps to one record in `windows`. The setters write that record and the getters read
// it back, so a test can preset a state and check what the code under test did to it. An operation
// whose error or failure member is set returns before it touches the record or the log.
class FakeBackgroundShell final : public BackgroundShell {
 public:
  struct Window {
    PhysicalPoint at;
    PhysicalSize inner{1400, 900};
    // Counted by outer_size() but not by inner_size().
    std::uint32_t title_bar = 0;  // physical pixels above the inner area
    // Physical pixels per point, the factor that the calls taking points multiply by.
    double scale = 1;
    double zoom = 1;
    bool native = true;  // has a native window
    std::optional<MonitorRecord> monitor;
    PresentationReadBack presentation;
    // Grows with every apply_settings() call, in order, and keeps the settings that `presentation`
    // does not mirror too.
    std::vector<WindowSettingStep> settings;
    bool ignore_cursor = false;
    std::uint64_t number = 0x2a00001;
  };

  // The transparent comparator lets find() search by string_view. Map nodes do not move, so a
  // Window& stays valid while other labels are added.
  std::map<std::string, Window, std::less<>> windows;
  std::vector<MonitorRecord> monitors;
  std::optional<MonitorRecord> primary;
  std::vector<capture::DisplayInfo> display_list;
  std::vector<std::string> log;  // "move editor-1 0,0", "inner editor-1 2560x1440", "zoom editor-1 2", …
  std::optional<std::string> monitors_error, scale_error, move_error, inner_error, settings_error, rescale_error;
  std::optional<MainCallFailure> zoom_failure, frame_failure, occlusion_failure;
  std::optional<double> zoom_refused;        // the zoom the view keeps instead of the one asked for
  std::optional<PointSize> frame_clamped;    // the frame size the window keeps instead
  std::int32_t occlusion_status = 1;
  // A negative value stops the preparation before the presentation changes; zero and above go on
  // to the attesting step.
  std::int32_t prepare_status = 1;
  bool prepare_attests = true;  // the preparation makes the window opaque, click-through, below
  bool composited = true;       // a compositing manager runs

  // Returns the existing record unchanged when the label is already known, and logs nothing.
  Window& add(const std::string& label) { return windows[label]; }

  std::expected<std::vector<MonitorRecord>, std::string> available_monitors(std::string_view) override {
    if (monitors_error) return std::unexpected(*monitors_error);
    return monitors;
  }
  // An empty optional here is a success that means "on no monitor", not an error.
  std::expected<std::optional<MonitorRecord>, std::string> current_monitor(std::string_view label) override {
    return find(label).monitor;
  }
  std::expected<std::optional<MonitorRecord>, std::string> primary_monitor(std::string_view) override { return primary; }
  std::expected<double, std::string> scale_factor(std::string_view label) override {
    if (scale_error) return std::unexpected(*scale_error);
    return find(label).scale;
  }
  std::expected<PhysicalPoint, std::string> outer_position(std::string_view label) override { return find(label).at; }
  std::expected<PhysicalSize, std::string> outer_size(std::string_view label) override {
    const Window& w = find(label);
    // The bar adds height only: 1400x900 inside with a 28 pixel bar gives 1400x928.
    return PhysicalSize{w.inner.width, w.inner.height + w.title_bar};
  }
  std::expected<PhysicalSize, std::string> inner_size(std::string_view label) override { return find(label).inner; }
  std::expected<void, std::string> set_outer_position(std::string_view label, PhysicalPoint at) override {
    if (move_error) return std::unexpected(*move_error);
    find(label).at = at;
    log.push_back(fmt::format("move {} {},{}", label, at.x, at.y));
    return {};
  }
  std::expected<void, std::string> set_outer_position_points(std::string_view label, double x, double y) override {
    if (move_error) return std::unexpected(*move_error);
    Window& w = find(label);
    // The cast drops the fraction: 10.5 points at scale 1.5 is 15.75, stored as 15. The log keeps
    // the points as they were asked for.
    w.at = {static_cast<std::int32_t>(x * w.scale), static_cast<std::int32_t>(y * w.scale)};
    log.push_back(fmt::format("move-points {} {},{}", label, x, y));
    return {};
  }
  std::expected<void, std::string> set_inner_size(std::string_view label, PhysicalSize size) override {
    if (inner_error) return std::unexpected(*inner_error);
    find(label).inner = size;
    log.push_back(fmt::format("inner {} {}x{}", label, size.width, size.height));
    return {};
  }
  std::expected<void, std::string> set_ignore_cursor_events(std::string_view label, bool ignore) override {
    // Separate from `presentation.ignores_mouse_events`, which apply_settings() writes and
    // prepare_for_outer_capture() tests.
    find(label).ignore_cursor = ignore;
    log.push_back(fmt::format("ignore-cursor {} {}", label, ignore));
    return {};
  }
  std::vector<capture::DisplayInfo> displays() override { return display_list; }
  std::expected<void, std::string> draw_windows_at_scale(std::string_view label, double scale) override {
    if (rescale_error) return std::unexpected(*rescale_error);
    // A fractional scale is ignored yet reported as success: 1.5 lies 0.5 from the nearest
    // integer, so no scale changes and nothing is logged. A caller finds out by reading
    // scale_factor() afterwards.
    if (std::fabs(scale - std::round(scale)) > 0.001) return {};
    // The new scale reaches every window, although the call and the log name a single label.
    for (auto& [name, w] : windows) w.scale = scale;
    log.push_back(fmt::format("scale {} {}", label, scale));
    return {};
  }

  // The result has two layers: the outer one carries `frame_failure`, the inner one the window's
  // own refusal or the size it kept.
  MainCall<std::expected<PointSize, std::string>> set_outer_frame(std::string_view label, PointSize size) override {
    if (frame_failure) return std::unexpected(*frame_failure);
    Window& w = find(label);
    // The inner type is spelled out so that the text becomes the inner error and not a failure of
    // the call itself.
    if (!w.native) return std::expected<PointSize, std::string>(std::unexpected(std::string("isolated background editor has no native NSWindow")));
    const PointSize kept = frame_clamped.value_or(size);
    // Points become physical pixels: a kept size of 1280x720 at scale 2 is stored as 2560x1440.
    w.inner = {static_cast<std::uint32_t>(std::lround(kept.width * w.scale)),
               static_cast<std::uint32_t>(std::lround(kept.height * w.scale))};
    // With the bar at zero, outer_size() equals the frame just set; otherwise the bar would be
    // added to a size that already is the outer one.
    w.title_bar = 0;
    // Logs the size asked for, which differs from the returned one when `frame_clamped` is set.
    log.push_back(fmt::format("frame {} {}x{}", label, size.width, size.height));
    return std::expected<PointSize, std::string>(kept);
  }
  MainCall<double> set_page_zoom(std::string_view label, double zoom) override {
    if (zoom_failure) return std::unexpected(*zoom_failure);
    Window& w = find(label);
    // The view's own value wins over the request. With `zoom_refused` at 1 and a request for 2,
    // the log says 2 while the return value and read_page_zoom() say 1.
    w.zoom = zoom_refused.value_or(zoom);
    log.push_back(fmt::format("zoom {} {}", label, zoom));
    return w.zoom;
  }
  MainCall<double> read_page_zoom(std::string_view label) override { return find(label).zoom; }
  MainCall<std::int32_t> disable_occlusion_detection(std::string_view label) override {
    if (occlusion_failure) return std::unexpected(*occlusion_failure);
    log.push_back(fmt::format("occlusion {}", label));
    return occlusion_status;
  }

  std::expected<void, std::string> native_window(std::string_view label) override {
    if (!find(label).native) return std::unexpected(std::string("window has no native view"));
    return {};
  }
  std::expected<void, std::string> apply_settings(std::string_view label,
                                                  const std::vector<WindowSettingStep>& steps) override {
    if (settings_error) return std::unexpected(*settings_error);
    Window& w = find(label);
    w.settings.insert(w.settings.end(), steps.begin(), steps.end());
    // Steps apply in order, so a later step for the same setting wins. Settings without a case
    // here are recorded in `settings` and counted in the log line.
    for (const auto& step : steps) {
      if (step.setting == WindowSetting::AlphaValue) w.presentation.alpha = step.value;
      if (step.setting == WindowSetting::Level) w.presentation.level = static_cast<std::int64_t>(step.value);
      if (step.setting == WindowSetting::IgnoresMouseEvents) w.presentation.ignores_mouse_events = step.value != 0;
      if (step.setting == WindowSetting::HasShadow) w.presentation.has_shadow = step.value != 0;
    }
    log.push_back(fmt::format("present {} {}", label, steps.size()));
    return {};
  }
  std::int32_t prepare_for_outer_capture(std::string_view label) override {
    Window& w = find(label);
    // Logged before the status is looked at, so a failed preparation shows up as well.
    log.push_back(fmt::format("prepare {}", label));
    if (prepare_status < 0) return prepare_status;
    // Click-through is a precondition here, not a result: without an earlier IgnoresMouseEvents
    // step the presentation stays as it was, even though the status still reports success.
    if (prepare_attests && w.presentation.ignores_mouse_events) {
      w.presentation.alpha = 1;
      // Taken from the same method that callers can ask, so a read-back compares equal to it.
      w.presentation.level = outer_capture_window_level();
      w.presentation.has_shadow = false;
    }
    return prepare_status;
  }
  std::int64_t outer_capture_window_level() override { return -2147483629; }
  std::expected<PresentationReadBack, std::string> read_presentation(std::string_view label) override {
    return find(label).presentation;
  }
  std::expected<std::uint64_t, std::string> window_number(std::string_view label) override { return find(label).number; }
  bool compositing(std::string_view) override { return composited; }

 private:
  // Creates a default window for an unknown label instead of failing, so a test need not call
  // add() first, and even a getter can add an entry to `windows`.
  Window& find(std::string_view label) {
    auto it = windows.find(label);
    if (it == windows.end()) it = windows.emplace(std::string(label), Window{}).first;
    return it->second;
  }
};

}  // namespace fw::editor
