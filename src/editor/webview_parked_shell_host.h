// The parked shells' host over the running web-view shell: plain windows by label, their focus, the
// native freeze-frame functions, the freeze-frame readings of editor windows and the editor
// windows' "main" rule. Window work is carried to the main
// thread (run at once when called there) and waited for at most the shell's main-call time-out.
#pragma once

#include "editor/editor_system.h"
#include "editor/parking_host.h"
#include "webview/app.h"

namespace fw::editor {

class WebviewParkedShellHost final : public ParkingHost {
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
  // Main thread (the shell's focus handling); an error is ignored.
  void request_parked_editor_resume(std::string_view label) override;
  void write_error_line(std::string_view line) override;

  std::optional<bool> is_window_focused(std::string_view label) override;
  std::expected<void, std::string> make_focusable(std::string_view label) override;
  std::expected<void, std::string> focus_window(std::string_view label) override;
  std::expected<void, std::string> destroy_window(std::string_view label) override;
  std::expected<FreezeFrame, std::string> capture_freeze_frame(std::string_view label) override;
  std::expected<EditorGeometry, std::string> read_geometry(std::string_view label) override;
  std::expected<bool, std::string> application_active() override;
  std::int32_t copy_freeze_frame(FwWindowRef source, FwWindowRef target) override;
  std::int32_t remove_freeze_frame(FwWindowRef window) override;

 private:
  // Runs `fn` with the window `label` on the main thread and waits; "window '<label>' is not open".
  std::expected<void, std::string> with_window(std::string_view label, std::function<void(webview::Window&)> fn);

  webview::App& app_;
  EditorSystem& system_;
};

// The X id of window `label` (realised first), or why there is none. Any thread.
std::expected<FwWindowRef, std::string> native_window_of(webview::App& app, std::string_view label);

}  // namespace fw::editor
