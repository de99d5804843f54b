// The parked shells' host over the running web-view shell: plain windows by label, the native
// freeze-frame functions and the editor windows' "main" rule. Window work is carried to the main
// thread (run at once when called there) and waited for at most the shell's main-call time-out.
#pragma once

#include "editor/editor_system.h"
#include "editor/parked_shell.h"
#include "webview/app.h"

namespace fw::editor {

class WebviewParkedShellHost final : public ParkedShellHost {
 public:
  // `app` and `system` must outlive the host.
  WebviewParkedShellHost(webview::App& app, EditorSystem& system) : app_(app), system_(system) {}

  bool is_window_open(std::string_view label) override;
  std::expected<void, std::string> create_plain_window(const ParkedShellSpec& spec) override;
  std::expected<FwWindowRef, std::string> native_window(std::string_view label) override;
  std::int32_t install_freeze_frame(FwWindowRef window, const std::uint8_t* bytes, std::int32_t width,
                                    std::int32_t height, std::int32_t length) override;
  std::int32_t clear_freeze_frame(FwWindowRef window) override;
  std::int32_t capture_activation_click(FwWindowRef window, double* x, double* y) override;
  bool on_window_event(std::string_view label, std::function<void(ShellEvent)> handler) override;
  std::expected<void, std::string> show_window(std::string_view label) override;
  std::expected<void, std::string> close_window(std::string_view label) override;
  void show_main_if_no_editors_left(std::string_view label) override;
  // Resuming parked editors is not built: a request does nothing (no shell is armed).
  void request_parked_editor_resume(std::string_view) override {}
  void write_error_line(std::string_view line) override;

 private:
  webview::App& app_;
  EditorSystem& system_;
};

// The X id of window `label` (realised first), or why there is none. Any thread.
std::expected<FwWindowRef, std::string> native_window_of(webview::App& app, std::string_view label);

}  // namespace fw::editor
