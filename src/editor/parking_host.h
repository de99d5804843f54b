// What parking and resuming need of the windows beyond the shells themselves: focus, the
// freeze-frame services of one editor window, and the native freeze frame of a resumed editor.
// The application implements it over the web-view shell (webview_parked_shell_host.h); tests use a
// scripted fake. Window calls may come from any thread and are carried to the main thread; the
// capture, geometry and application-focus readings block and must not be called on it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "editor/freeze_frame.h"
#include "editor/parked_shell.h"

namespace fw::editor {

class ParkingHost : public ParkedShellHost {
 public:
  // Whether window `label` has the focus; none when it cannot be read (no such window).
  virtual std::optional<bool> is_window_focused(std::string_view label) = 0;
  // Lets the shell take the focus. Error: the cause.
  virtual std::expected<void, std::string> make_focusable(std::string_view label) = 0;
  virtual std::expected<void, std::string> focus_window(std::string_view label) = 0;
  // Removes the window at once, without a close request. Error: the cause.
  virtual std::expected<void, std::string> destroy_window(std::string_view label) = 0;

  // The freeze frame, geometry and application focus of the editor window `label`, with the texts
  // of capture_editor_freeze_frame, read_editor_geometry and inspect_application_focus.
  virtual std::expected<FreezeFrame, std::string> capture_freeze_frame(std::string_view label) = 0;
  virtual std::expected<EditorGeometry, std::string> read_geometry(std::string_view label) = 0;
  virtual std::expected<bool, std::string> application_active() = 0;

  // copy_window_freeze_frame and remove_window_freeze_frame: non-zero when done.
  virtual std::int32_t copy_freeze_frame(FwWindowRef source, FwWindowRef target) = 0;
  virtual std::int32_t remove_freeze_frame(FwWindowRef window) = 0;
};

}  // namespace fw::editor
