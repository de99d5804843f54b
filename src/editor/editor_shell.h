// What the editor windows need of the web-view shell, the application's threads and the clocks.
// The application implements it over the web-view shell (webview_editor_shell.h); tests use a fake
// with a virtual clock (fake_editor_shell.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace fw::editor {

using Task = std::function<void()>;

// The options of one editor window as the builder fixes them; logical pixels.
struct EditorWindowSpec {
  std::string label;
  std::string url;  // relative to the bundle origin
  std::string title;
  double width = 0, height = 0;          // content size
  double min_width = 0, min_height = 0;  // smallest content size
  std::optional<double> x, y;            // outer position; none: `center` or the shell's place
  bool center = false;
  bool maximized = false;
  bool decorations = true;
  bool focus = true;  // takes the focus when shown
  std::optional<std::filesystem::path> data_directory;  // the instance's own web data store
};

// The virtual capture display's frame (logical pixels, top-left origin) while it is online.
struct DisplayFrame {
  double x = 0, y = 0, width = 0, height = 0;
};

// Window methods may be called on any thread: the work is carried to the main thread (at once
// when called there) and waited for, bounded.
class EditorShell {
 public:
  virtual ~EditorShell() = default;

  // Labels of the open windows with a web view, and of every open window.
  virtual std::vector<std::string> web_view_labels() = 0;
  virtual std::vector<std::string> window_labels() = 0;
  virtual bool is_web_view_open(std::string_view label) = 0;
  // Creates the window hidden, its page loading. Error: the shell's text.
  virtual std::expected<void, std::string> create_window(const EditorWindowSpec& spec) = 0;
  // Runs `task` on the main thread when the window `label` has been destroyed. False when no
  // such window is open (the task is dropped).
  virtual bool on_destroyed(std::string_view label, Task task) = 0;
  // Installs the window's close decision: `allow` runs on the main thread at each close request
  // and false holds the close back. False when no such window is open.
  virtual bool on_close_requested(std::string_view label, std::function<bool()> allow) = 0;
  // Runs `task` on the main thread, with the reason ("crashed", "exceeded its memory limit"), each
  // time the view's web content process ends by itself; the page is then left to the task. False
  // when no such window is open.
  virtual bool on_page_ended(std::string_view label, std::function<void(std::string_view reason)> task) = 0;
  // Loads the bundle page `url` in the window's view (a new web content process when the last one
  // ended); failures ignored.
  virtual void load_page(std::string_view label, std::string url) = 0;
  // Removes the window without a close request, queued on the event loop.
  virtual std::expected<void, std::string> destroy_window(std::string_view label) = 0;
  // A close request, as the window's close button makes it.
  virtual std::expected<void, std::string> close_window(std::string_view label) = 0;
  virtual void hide_window(std::string_view label) = 0;  // failures ignored
  virtual void show_window(std::string_view label) = 0;  // shown, not focused; failures ignored
  // Dark appearance, show, focus: "failed to show window: <cause>" / "failed to focus window: <cause>".
  virtual std::expected<void, std::string> show_and_focus_window(std::string_view label) = 0;
  virtual std::optional<std::string> window_title(std::string_view label) = 0;
  // Sends `event` with `payload` to the page of the window `label` now (on the main thread).
  virtual std::expected<void, std::string> emit_to_window(std::string_view label, std::string_view event,
                                                          const json::Value& payload) = 0;
  // Runs `script` in the window's page without waiting; failures ignored.
  virtual void evaluate_script(std::string_view label, std::string script) = 0;
  // Main thread. Ends the web content process of the window's view / removes the view, the
  // window staying.
  virtual std::expected<void, std::string> terminate_web_process(std::string_view label) = 0;
  virtual std::expected<void, std::string> close_web_view(std::string_view label) = 0;
  // Switches WebGPU on in the window's web view, without waiting; nothing when the engine lacks it.
  virtual void enable_webgpu(std::string_view label) = 0;
  // Makes the application active, waiting at most 1 s: "failed to activate macOS application:
  // <cause>" or "timed out activating macOS application: timed out waiting on channel".
  virtual std::expected<void, std::string> activate_app_with_timeout() = 0;
  virtual std::optional<DisplayFrame> virtual_capture_display() = 0;
  virtual void refresh_tray() = 0;
  // One line of the native log (source "native") for the window `label`.
  virtual void write_log(std::string_view level, std::string_view label, std::string_view message) = 0;
  // Deletes a data folder that no open window uses. Blocking file work.
  virtual std::expected<void, std::string> remove_data_store(const std::filesystem::path& folder) = 0;

  virtual bool background_agent_mode() = 0;
  // "$XDG_DATA_HOME/app.framewell/webkit-stores", none without a data folder.
  virtual std::optional<std::filesystem::path> data_store_root() = 0;
  // "app-settings.json" of the application, none when its folder cannot be resolved.
  virtual std::optional<std::filesystem::path> app_settings_file() = 0;
  virtual std::uint64_t wall_clock_ns() = 0;  // since the Unix epoch; 0 before it
  virtual std::uint64_t wall_clock_ms() = 0;
  virtual std::uint32_t process_id() = 0;

  // Runs `task` on the task pool, now or after `delay`; never blocks the caller.
  virtual void spawn(Task task) = 0;
  virtual void run_after(std::chrono::milliseconds delay, Task task) = 0;
  // Queues `task` to the main thread; any thread, never waits. Dropped once the loop has ended.
  virtual void run_on_main(Task task) = 0;
};

}  // namespace fw::editor
