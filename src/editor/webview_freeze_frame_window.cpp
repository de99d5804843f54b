/*
 * Reads the geometry and state of one labelled window on the main thread and hands the values back
 * to a waiting caller. Most readings pass through one helper that finds the window and folds
 * failures into a single result; sizes and positions are converted to whole physical pixels before
 * they leave the main thread. The focus inspection works across the application's windows instead.
 */
#include "editor/webview_freeze_frame_window.h"

#include <gtk/gtk.h>

#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "editor/webview_parked_shell_host.h"

namespace fw::editor {

// The label is copied and the window found anew for each reading, so a window closed between two
// readings gives an error. The main-thread call wraps the closure's own Result in another; both
// are unwrapped into one here.
template <class F>
auto WebviewFreezeFrameWindow::read(F fn) -> Result<std::invoke_result_t<F&, webview::Window&>> {
  using R = std::invoke_result_t<F&, webview::Window&>;
  auto answer = app_.call_on_main([app = &app_, label = label_, fn = std::move(fn)]() mutable -> Result<R> {
    webview::Window* window = app->window(label);
    if (!window) return std::unexpected(fmt::format("window '{}' is not open", label));
    return fn(*window);
  });
  if (!answer) return std::unexpected(answer.error());
  return *answer;
}

namespace {

// lround rounds halves away from zero: 333 logical at scale 1.5 is 499.5 and becomes 500.
std::uint32_t physical(double logical, double scale) { return static_cast<std::uint32_t>(std::lround(logical * scale)); }
std::int32_t physical_signed(double logical, double scale) { return static_cast<std::int32_t>(std::lround(logical * scale)); }

}  // namespace

auto WebviewFreezeFrameWindow::scale_factor() -> Result<double> {
  return read([](webview::Window& w) { return w.scale_factor(); });
}

auto WebviewFreezeFrameWindow::outer_size() -> Result<Size> {
  return read([](webview::Window& w) {
    // Scale and size are read in the same closure, so no other main-thread work can change one
    // between the two reads.
    const double s = w.scale_factor();
    const webview::Size size = w.outer_size();
    return Size{physical(size.width, s), physical(size.height, s)};
  });
}

auto WebviewFreezeFrameWindow::inner_size() -> Result<Size> {
  return read([](webview::Window& w) {
    const double s = w.scale_factor();
    const webview::Size size = w.inner_size();
    return Size{physical(size.width, s), physical(size.height, s)};
  });
}

auto WebviewFreezeFrameWindow::outer_position() -> Result<Position> {
  return read([](webview::Window& w) {
    const double s = w.scale_factor();
    const webview::Position p = w.outer_position();
    return Position{physical_signed(p.x, s), physical_signed(p.y, s)};
  });
}

auto WebviewFreezeFrameWindow::inner_position() -> Result<Position> {
  return read([](webview::Window& w) {
    const double s = w.scale_factor();
    const webview::Position p = w.inner_position();
    return Position{physical_signed(p.x, s), physical_signed(p.y, s)};
  });
}

auto WebviewFreezeFrameWindow::maximized() -> Result<bool> {
  return read([](webview::Window& w) { return w.is_maximized(); });
}

auto WebviewFreezeFrameWindow::native_window() -> Result<FwWindowRef> { return native_window_of(app_, label_); }

std::expected<bool, std::string> application_focus(webview::App& app) {
  // Posting yields no result, so this adapter reports success; a closure that runs late shows up
  // only in the inspection's own wait.
  const MainPoster post = [&app](std::function<void()> closure) -> std::expected<void, std::string> {
    app.post(std::move(closure));
    return {};
  };
  // The closure holds `app` by reference and may run after the wait has ended, so the application
  // must still exist then.
  return inspect_application_focus(post, [&app] {
    for (const std::string& label : app.labels()) {
      if (webview::Window* window = app.window(label); window && gtk_window_is_active(GTK_WINDOW(window->widget())))
        return true;
    }
    return false;
  });
}

}  // namespace fw::editor
