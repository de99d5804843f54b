// The editor windows' shell over the running web-view shell: windows by label, the task pool,
// timers on the main loop, the clocks and the folders. Window work is carried to the main thread
// (run at once when called there) and waited for at most the shell's main-call time-out.
#pragma once

#include <functional>

#include "editor/editor_shell.h"
#include "shell/tray_inputs.h"
#include "webview/app.h"

namespace fw::editor {

class WebviewEditorShell final : public EditorShell {
 public:
  // `show_and_focus` is the application's dark-appearance, show and focus of a window (main thread).
  using ShowAndFocus = std::function<void(webview::Window&)>;
  // `app` must outlive the shell.
  WebviewEditorShell(webview::App& app, ShowAndFocus show_and_focus)
      : app_(app), show_and_focus_(std::move(show_and_focus)) {}

  std::vector<std::string> web_view_labels() override;
  std::vector<std::string> window_labels() override;
  bool is_web_view_open(std::string_view label) override;
  std::expected<void, std::string> create_window(const EditorWindowSpec& spec) override;
  bool on_destroyed(std::string_view label, Task task) override;
  bool on_close_requested(std::string_view label, std::function<bool()> allow) override;
  bool on_page_ended(std::string_view label, std::function<void(std::string_view reason)> task) override;
  void load_page(std::string_view label, std::string url) override;
  std::expected<void, std::string> destroy_window(std::string_view label) override;
  std::expected<void, std::string> close_window(std::string_view label) override;
  void hide_window(std::string_view label) override;
  void show_window(std::string_view label) override;
  std::expected<void, std::string> show_and_focus_window(std::string_view label) override;
  std::optional<std::string> window_title(std::string_view label) override;
  std::expected<void, std::string> emit_to_window(std::string_view label, std::string_view event,
                                                  const json::Value& payload) override;
  void evaluate_script(std::string_view label, std::string script) override;
  std::expected<void, std::string> terminate_web_process(std::string_view label) override;
  std::expected<void, std::string> close_web_view(std::string_view label) override;
  void enable_webgpu(std::string_view label) override;
  std::expected<void, std::string> activate_app_with_timeout() override;
  std::optional<DisplayFrame> virtual_capture_display() override;
  void refresh_tray() override { shell::request_tray_refresh(); }
  void write_log(std::string_view level, std::string_view label, std::string_view message) override;
  std::expected<void, std::string> remove_data_store(const std::filesystem::path& folder) override;

  bool background_agent_mode() override;
  std::optional<std::filesystem::path> data_store_root() override;
  std::optional<std::filesystem::path> app_settings_file() override;
  std::uint64_t wall_clock_ns() override;
  std::uint64_t wall_clock_ms() override;
  std::uint32_t process_id() override;

  void spawn(Task task) override;
  void run_after(std::chrono::milliseconds delay, Task task) override;
  void run_on_main(Task task) override { app_.post(std::move(task)); }

 private:
  // Runs `fn` with the window `label` on the main thread without waiting; nothing when it is gone.
  void with_window_later(std::string_view label, std::function<void(webview::Window&)> fn);

  webview::App& app_;
  ShowAndFocus show_and_focus_;
};

}  // namespace fw::editor
