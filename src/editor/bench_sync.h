// Bench synchronisation and focusing editors: the readiness mark an editor page sets for its
// current instance (EDITOR_BENCH_READY), the instance-ready test, the bounded waits for a
// background editor's BenchSync listener and for an interactive editor to be focused (resuming it
// first when it is parked), and the withdrawal of the mark when the page fetches its payload.
// The waits poll every 50 ms on the task pool's timers, at most 1300 times.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "editor/editor_system.h"
#include "editor/parked_shell.h"

namespace fw::editor {

inline constexpr std::chrono::milliseconds kReadyPollInterval{50};
inline constexpr int kReadyPolls = 1300;

using WaitDone = std::function<void(std::expected<void, std::string>)>;

// `mark_editor_bench_request_ready` after the label, open and token checks: label → token.
void mark_bench_request_ready(EditorRegistries& registries, std::string_view label, EditorInstanceToken token);

// True when the label has a current token, its mark holds that token, no resume is pending and,
// when `require_focus`, `focused` is true.
bool editor_instance_ready(EditorRegistries& registries, std::string_view label, bool focused, bool require_focus);

// Removes the label's mark while it holds the label's current token (the page asks for its
// payload again, so it must mark again). Never fails.
void withdraw_bench_ready_mark(EditorRegistries& registries, std::string_view label);

// Completes on the task pool once the editor instance is ready, or with the first failure.
void wait_for_bench_sync_listener(EditorSystem& system, std::string label, WaitDone done);

// Brings the application and the editor forward, resuming a parked editor first, and completes
// once the editor is focused and ready.
void focus_or_resume_editor(EditorSystem& system, FocusHooks hooks, std::string label, WaitDone done);

// The shell is brought forward and its resume requested.
std::expected<void, std::string> resume_from_parked_shell(EditorSystem& system, const FocusHooks& hooks,
                                                          std::string_view shell_label);

}  // namespace fw::editor
