// Opening editor windows from a payload (`open_editor_from_payload`), and the two listings of the
// open editors.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "common/json.h"
#include "editor/editor_system.h"

namespace fw::editor {

inline constexpr int kCloseExistingChecks = 520;
inline constexpr std::chrono::milliseconds kCloseExistingInterval{25};

using Opened = std::expected<std::string, std::string>;
using OpenDone = std::function<void(Opened)>;

// Opens a new editor: the background-agent rule, the activation of a foreground benchmark open,
// the close of every editor and parked shell a benchmark open asks for (bounded: 520 checks, 25 ms
// apart), then under the open lock the next editor number and the build. `done` gets the new label
// or the error text, exactly once, from a task-pool thread (or the caller's, for an early refusal).
// Waiting holds no thread. Call from a task, never from the main thread.
void open_editor_from_payload(EditorSystem& system, json::Value payload, std::optional<std::string> title,
                              OpenDone done);

// How many open web-view windows carry an editor label, background editors included.
std::size_t count_live_editor_windows(EditorSystem& system);

// `list_editor_targets`: {"label", "title"} of every editor that is not background-only, by editor
// number; the title is the window's, else its label.
json::Value list_editor_targets(EditorSystem& system);

}  // namespace fw::editor
