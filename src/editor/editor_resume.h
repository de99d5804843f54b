// Resuming a parked editor: a request (a click on the shell, a park committed under the focus)
// starts a task that waits until the editor may be rebuilt, builds "editor-<n>" again under the
// open lock with a new instance token, lays the shell's picture over it, shows it and closes the
// shell; the resumed page then completes the resume and learns where the click landed.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "common/json.h"
#include "editor/editor_system.h"

namespace fw::editor {

inline constexpr int kResumeAttempts = 1300;
inline constexpr std::chrono::milliseconds kResumeAttemptInterval{50};

// `request_parked_editor_resume`: marks the resume requested, asks the editors beyond the live
// limit to park and starts the task. Any thread; never waits for the resume.
std::expected<void, std::string> request_parked_editor_resume(EditorSystem& system, std::string_view parked_label);

// `complete_editor_window_resume`: {"clientX","clientY"} of the click that woke the shell, or null.
// Main thread.
std::expected<json::Value, std::string> complete_editor_window_resume(EditorSystem& system, std::string_view label,
                                                                       std::string_view token);

// Removes what a half-built resumed instance (label, token) registered, then hides, uncovers and
// destroys its window. Task-pool thread.
void roll_back_resumed_editor(EditorSystem& system, const std::string& label, EditorInstanceToken token);

// Sets both resume flags of the shell's entry back to false; nothing without an entry.
void clear_parked_resume_flags(EditorSystem& system, std::string_view parked_label);

}  // namespace fw::editor
