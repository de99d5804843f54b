// Parked editor shells: plain windows "parked-editor-<n>" that hold an editor's place on screen with
// its freeze frame, and the process-wide map of their states. The map's lock is held only while an
// entry is looked up, inserted, updated or removed, never across a window or native call.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/json.h"
#include "editor/freeze_frame.h"

namespace fw::editor {

struct ParkedEditorState {
  std::optional<std::uint64_t> park_token;                               // the preparing instance's token
  std::optional<std::pair<std::uint64_t, std::uint64_t>> freeze_frame_size;  // pixels
  std::optional<std::pair<double, double>> activation_click;  // content points, y from the top; first kept
  std::string editor_label;                                    // "editor-<n>"
  std::string title;
  EditorGeometry geometry;
  json::Value payload;
  bool source_hidden = false;
  bool focus_armed = false;
  bool resume_requested = false;
  bool resuming = false;
};

// The map keyed by shell label. Any thread.
class ParkedEditorStates {
 public:
  bool contains(std::string_view label) const;
  bool insert(const std::string& label, ParkedEditorState state);  // false: already there
  std::optional<ParkedEditorState> find(std::string_view label) const;
  // Runs `change` on the entry under the lock; false without one. `change` must not call out.
  bool update(std::string_view label, const std::function<void(ParkedEditorState&)>& change);
  bool remove(std::string_view label);
  void clear();
  std::map<std::string, ParkedEditorState, std::less<>> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ParkedEditorState, std::less<>> entries_;
};

// The window options of a shell; logical points.
struct ParkedShellSpec {
  std::string label, title;
  double x = 0, y = 0, width = 0, height = 0;  // outer position, content size
  double min_width = 720, min_height = 450;
  bool maximized = false;
};

enum class ShellEvent { CloseRequested, Destroyed, FocusGained, FocusLost, Other };

// What shells need of the web-view shell and the editor windows. Window calls may come from any
// thread and are carried to the main thread; event handlers run on the main thread.
class ParkedShellHost {
 public:
  virtual ~ParkedShellHost() = default;
  virtual bool is_window_open(std::string_view label) = 0;
  // A plain window, hidden, decorated, resizable, #1A1A1A, dark, refusing focus. Error: the cause.
  virtual std::expected<void, std::string> create_plain_window(const ParkedShellSpec& spec) = 0;
  virtual std::expected<FwWindowRef, std::string> native_window(std::string_view label) = 0;
  virtual std::int32_t install_freeze_frame(FwWindowRef window, const std::uint8_t* bytes, std::int32_t width,
                                            std::int32_t height, std::int32_t length) = 0;
  virtual std::int32_t clear_freeze_frame(FwWindowRef window) = 0;
  virtual std::int32_t capture_activation_click(FwWindowRef window, double* x, double* y) = 0;
  // Installs the window's event handler; false when no such window is open.
  virtual bool on_window_event(std::string_view label, std::function<void(ShellEvent)> handler) = 0;
  virtual std::expected<void, std::string> show_window(std::string_view label) = 0;  // not focused
  virtual std::expected<void, std::string> close_window(std::string_view label) = 0;   // a close request
  virtual void show_main_if_no_editors_left(std::string_view label) = 0;
  virtual void request_parked_editor_resume(std::string_view label) = 0;
  virtual void write_error_line(std::string_view line) = 0;  // standard error
};

// "editor-<n>" for "parked-editor-<n>"; else "refusing non-parked-editor window label '<label>'".
std::expected<std::string, std::string> editor_label_for_parked_label(std::string_view label);

// Task-pool thread. Builds, fills, registers and shows the shell; a failure leaves nothing behind.
std::expected<void, std::string> create_parked_shell(ParkedShellHost& host, ParkedEditorStates& states,
                                                     const std::string& label, ParkedEditorState state,
                                                     const FreezeFrame& frame);
std::expected<void, std::string> install_shell_freeze_frame(ParkedShellHost& host, const FreezeFrame& frame,
                                                            FwWindowRef window);
// Main thread.
void handle_parked_shell_event(ParkedShellHost& host, ParkedEditorStates& states, const std::string& label,
                               ShellEvent event);
std::expected<void, std::string> clear_parked_shell_freeze_frame(ParkedShellHost& host, std::string_view label);
std::expected<void, std::string> close_parked_shell(ParkedShellHost& host, std::string_view label);
// The open shell's label, checked against its entry.
std::expected<std::string, std::string> resolve_parked_shell_window(ParkedShellHost& host,
                                                                    const ParkedEditorStates& states,
                                                                    std::string_view label);

}  // namespace fw::editor
