/*
 * Builds the callbacks through which the camera code opens, closes, lists and messages its
 * windows. Opening turns a spec into web-view options, creates the window, then sets its level and
 * raises it. The open and close callbacks do not change threads themselves; run_on_main is there
 * for that.
 */
#include "windows/camera_windows.h"

#include "camera/camera_shells.h"
#include "windows/window_properties.h"
#include "windows/window_stacking.h"

namespace fw {
namespace {

std::expected<void, std::string> open_shell_window(webview::App& app, const camera::ShellWindowSpec& spec) {
  webview::WindowOptions options;
  options.label = spec.label;
  options.url = spec.url;
  options.title = spec.title;
  options.width = spec.width;
  options.height = spec.height;
  options.x = spec.x;
  options.y = spec.y;
  options.resizable = false;
  options.visible = true;
  options.transparent = true;
  options.decorations = false;
  options.always_on_top = true;
  options.focus = false;
  auto created = app.create_window(options);
  // Only a failed creation is reported. Level and raising are best effort: a window that misses
  // them still counts as opened.
  if (!created) return std::unexpected(created.error());
  // One below the native previews, without focus; X11 windows of ours carry no shadow to remove.
  GtkWidget* widget = (*created)->widget();
  (void)set_window_level(widget, camera::kShellWindowLevel);
  (void)order_window_front_regardless(widget);
  return {};
}

}  // namespace

camera::CameraHost camera_window_host(webview::App& app) {
  camera::CameraHost host;
  host.open_window = [&app](const camera::ShellWindowSpec& spec) { return open_shell_window(app, spec); };
  // False means that no window had the label, so a repeated close does no harm.
  host.close_window = [&app](const std::string& label) {
    webview::Window* window = app.window(label);
    if (!window) return false;
    window->destroy();
    return true;
  };
  host.window_labels = [&app] { return app.labels(); };
  host.run_on_main = [&app](std::function<void()> work) { (void)app.call_on_main(std::move(work)); };
  // Works on a window number, not a label, so it alone needs no app.
  host.set_native_window_level = [](std::uint32_t window, std::int64_t level) { register_window_level(window, level); };
  host.emit = [&app](const std::string& event, const json::Value& payload) -> std::expected<void, std::string> {
    app.emit(event, payload);
    return {};
  };
  return host;
}

}  // namespace fw
