// What an export needs of the web-view shell to run a render window: creating it, its native
// preparation and placement, script evaluation, its picture, and closing it. The application fills
// it from the web-view shell (src/lib); tests use a fake. Every member is called from the export's
// blocking-pool thread, never the main thread; the shell's members reach the main thread themselves
// and give up after 2 s ("timed out waiting for the main thread").
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "sck.h"

namespace fw::exports {

inline constexpr const char* kRenderWindowLabel = "render-window";

// How a render window is built: undecorated, not resizable, content `width` × `height` points.
struct RenderWindowSpec {
  std::string label;
  std::string title;
  std::string url;  // relative to the bundle origin
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool debug = false;  // shown, on top and focused (window and view); otherwise built hidden
  // Prints "🌐 [render-window] page load started: <url>" and "✅ [render-window] page load finished:
  // <url>" as the view's loads start and finish.
  bool log_page_loads = false;
};

class RenderWindowHost {
 public:
  virtual ~RenderWindowHost() = default;

  // Whether a window with the label is open.
  virtual bool window_exists(const std::string& label) = 0;
  // Asks the window to close (as its close button would); nothing when it is gone.
  virtual void request_close(const std::string& label) = 0;
  // Destroys the window with its web view; nothing when it is gone, or when `only` is given and the
  // label's X window is another (a newer export's). An error when the main thread cannot be reached.
  virtual std::expected<void, std::string> destroy_window(const std::string& label,
                                                          std::optional<FwWindowRef> only = std::nullopt) = 0;
  // The address the window's page shows now; none when it cannot be read.
  virtual std::optional<std::string> page_url(const std::string& label) = 0;
  virtual std::expected<void, std::string> create_window(const RenderWindowSpec& spec) = 0;
  // The window's X window id.
  virtual std::expected<FwWindowRef, std::string> native_window(const std::string& label) = 0;
  // Main thread, waited for: shadow off (the compositor's business on X11), stationary (and locked in
  // place unless `debug`), and unless `debug` opacity 0 and its top-left at (0, −20000).
  virtual std::expected<void, std::string> prepare_window(const std::string& label, bool debug) = 0;
  // Headless windows: an empty input shape, then the render-window placement (6 pixels on screen,
  // kept there while the current render session lasts). Returns at once.
  virtual void ignore_mouse_and_place(const std::string& label) = 0;
  // Runs `script` in the window's page and waits for it; the evaluation's error text on failure.
  virtual std::expected<void, std::string> evaluate(const std::string& label, const std::string& script) = 0;
  // Starts "location.replace('about:blank')" in the page without waiting; false when the window is
  // gone (or, with `only`, is another X window).
  virtual bool blank_page(const std::string& label, std::optional<FwWindowRef> only = std::nullopt) = 0;
  // Closes the window's web view while the window stays (with `only`, that X window's only);
  // failures are ignored.
  virtual void close_web_view(const std::string& label, std::optional<FwWindowRef> only = std::nullopt) = 0;
  // `webview_snapshot_bgra` into `out` (width × height × 4 bytes) in the named colour space; false
  // with the native message in `error` on failure.
  virtual bool snapshot_bgra(FwWindowRef window, std::uint32_t width, std::uint32_t height, std::span<std::uint8_t> out,
                             const char* color_space, std::string& error) = 0;
  // `sck_teardown_stream` for the window.
  virtual void teardown_stream(FwWindowRef window) = 0;
  // The export's waits and their clock (a virtual clock in tests).
  virtual void sleep(std::chrono::milliseconds duration) = 0;
  virtual std::chrono::steady_clock::time_point now() = 0;
};

}  // namespace fw::exports
