// Parking an editor: the page's three-step transaction that lays a shell with the editor's freeze
// frame over it (prepare), then releases the editor behind the shell (park) or gives the editor
// back (cancel). The transaction's state is the shell's entry in the parked states, read with the
// editor window; see the step comments in editor_parking.cpp.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "editor/editor_system.h"

namespace fw::editor {

inline constexpr std::chrono::milliseconds kParkReleaseCheckInterval{25};
inline constexpr int kParkReleaseChecks = 520;
inline constexpr std::string_view kRenderWindowPrefix = "render-window";

using ParkAnswer = std::expected<std::string, std::string>;  // the shell's label or the error text

// `prepare_editor_window_park`. Task-pool thread: it blocks in the window readings and the capture.
ParkAnswer prepare_editor_window_park(EditorSystem& system, std::string_view label, std::string_view token);

// `park_editor_window`. Task-pool thread; answers through `done` once (on a task-pool thread), after
// the release wait, which sleeps through timers and holds no thread.
void park_editor_window(EditorSystem& system, std::string label, std::string token,
                        std::function<void(ParkAnswer)> done);

// The entry steps of `cancel_prepared_editor_window_park`, after its label, token and open checks:
// shows the editor, forgets an uncommitted entry of `token` and closes its shell. Main thread.
std::expected<void, std::string> withdraw_prepared_park(EditorSystem& system, std::string_view label,
                                                        EditorInstanceToken token);

}  // namespace fw::editor
