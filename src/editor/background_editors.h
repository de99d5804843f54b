// The process-wide records of background editors: the capture-plate warnings the agent bridge
// takes, the tray's names of open background editors, the bench saved positions, and the shell
// that reaches their native windows. One mutex per record; any thread.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "editor/background_shell.h"
#include "editor/bench_presentation.h"

namespace fw::editor {

// CAPTURE_PLATE_WARNINGS: editor label → the warning of its capture plate.
class CapturePlateWarnings {
 public:
  void set(std::string_view label, std::string warning);
  // Reads and removes the label's warning.
  std::optional<std::string> take(std::string_view label);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::string> warnings_;  // guarded by mutex_
};

// OPEN_EDITOR_REGISTRY: editor label → the name the tray shows, ordered by label.
class OpenEditorNames {
 public:
  void set(std::string_view label, std::string name);
  void remove(std::string_view label);
  std::map<std::string, std::string> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> names_;  // guarded by mutex_
};

// What focusing needs besides EditorShell: whether a window has the focus (a failed read is not
// focused) and the resume of a parked shell "parked-editor-<n>" (`request_parked_editor_resume`).
struct FocusHooks {
  std::function<bool(std::string_view label)> is_focused;
  std::function<std::expected<void, std::string>(std::string_view shell_label)> request_resume;
};

struct BackgroundEditors {
  CapturePlateWarnings plate_warnings;
  OpenEditorNames open_names;
  BenchSavedPositions saved_positions;
  // The native side of background editors; none until the application sets it (then profiled
  // background editors cannot be built and presentations are refused).
  BackgroundShell* shell = nullptr;
  FocusHooks focus;
};

// The tray's name of a background editor from its window title: the part after the first " — ",
// or the whole title, unless that part is blank; otherwise the label.
std::string background_editor_display_name(const std::optional<std::string>& title, std::string_view label);

}  // namespace fw::editor
