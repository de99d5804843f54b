// The native side of background editors over the web-view shell: GDK monitors, physical window
// geometry, WebKitGTK page zoom and the occlusion switch, and the X11 window properties of the
// bench and outer-capture presentations. Every call is carried to the main thread (at once when
// made there) and waits at most 2 s (1 s for the focus read): then "timed out waiting on channel".
#pragma once

#include <chrono>
#include <functional>

#include <fmt/format.h>

#include "editor/background_shell.h"
#include "webview/app.h"

namespace fw {

// Runs `fn` on the open window `label` on the main thread (at once when called there) and waits at
// most 2 s: its answer, "window '<label>' is not open", or "timed out waiting on channel".
template <class T>
std::expected<T, std::string> with_window(webview::App& app, std::string_view label,
                                          std::function<std::expected<T, std::string>(webview::Window&)> fn) {
  auto result = app.call_on_main(
      [&app, label = std::string(label), fn = std::move(fn)]() -> std::expected<T, std::string> {
        webview::Window* window = app.window(label);
        if (!window) return std::unexpected(fmt::format("window '{}' is not open", label));
        return fn(*window);
      },
      std::chrono::seconds(2));
  if (!result) {
    if (result.error() == "timed out waiting for the main thread")
      return std::unexpected(std::string(editor::kTimedOutOnChannel));
    return std::unexpected(result.error());
  }
  return *result;
}

class BackgroundWindowHost final : public editor::BackgroundShell {
 public:
  explicit BackgroundWindowHost(webview::App& app) : app_(app) {}

  std::expected<std::vector<editor::MonitorRecord>, std::string> available_monitors(std::string_view label) override;
  std::expected<std::optional<editor::MonitorRecord>, std::string> current_monitor(std::string_view label) override;
  std::expected<std::optional<editor::MonitorRecord>, std::string> primary_monitor(std::string_view label) override;
  std::expected<double, std::string> scale_factor(std::string_view label) override;
  std::expected<editor::PhysicalPoint, std::string> outer_position(std::string_view label) override;
  std::expected<editor::PhysicalSize, std::string> outer_size(std::string_view label) override;
  std::expected<editor::PhysicalSize, std::string> inner_size(std::string_view label) override;
  std::expected<void, std::string> set_outer_position(std::string_view label, editor::PhysicalPoint at) override;
  std::expected<void, std::string> set_outer_position_points(std::string_view label, double x, double y) override;
  std::expected<void, std::string> set_inner_size(std::string_view label, editor::PhysicalSize size) override;
  std::expected<void, std::string> set_ignore_cursor_events(std::string_view label, bool ignore) override;
  std::vector<capture::DisplayInfo> displays() override;
  std::expected<void, std::string> draw_windows_at_scale(std::string_view label, double scale) override;

  editor::MainCall<std::expected<editor::PointSize, std::string>> set_outer_frame(std::string_view label,
                                                                                  editor::PointSize size) override;
  editor::MainCall<double> set_page_zoom(std::string_view label, double zoom) override;
  editor::MainCall<double> read_page_zoom(std::string_view label) override;
  editor::MainCall<std::int32_t> disable_occlusion_detection(std::string_view label) override;

  std::expected<void, std::string> native_window(std::string_view label) override;
  std::expected<void, std::string> apply_settings(std::string_view label,
                                                  const std::vector<editor::WindowSettingStep>& steps) override;
  std::int32_t prepare_for_outer_capture(std::string_view label) override;
  std::int64_t outer_capture_window_level() override;
  std::expected<editor::PresentationReadBack, std::string> read_presentation(std::string_view label) override;
  std::expected<std::uint64_t, std::string> window_number(std::string_view label) override;
  bool compositing(std::string_view label) override;

  // Whether the window has the keyboard focus; false when it is gone or the main thread does not
  // answer within 1 s.
  bool is_focused(std::string_view label);

 private:
  webview::App& app_;
};

}  // namespace fw
