// Replacing a frozen editor in place: a fresh editor window opened from the frozen one's payload and
// title, the frozen window hidden, its page sent to an empty page and the window destroyed 60 ms
// later. Nothing waits on the frozen page: every call into its web view is queued or asynchronous.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "editor/editor_system.h"

namespace fw::editor {

inline constexpr std::chrono::milliseconds kFrozenEditorDestroyDelay{60};
inline constexpr std::string_view kBlankPageScript = "location.replace('about:blank')";

// `present_crash_report` (target label, reason, lag in ms or none); its result is not examined.
using PresentCrashReport =
    std::function<void(std::string_view label, std::string_view reason, std::optional<std::int64_t> lag)>;

// `auto_recover_editor`, on the main thread: opens the replacement ("editor-<n>" from the shared
// counter); then, if `frozen_label` is still open, hides it, blanks its page and destroys it from a
// one-shot timer 60 ms later, whether or not the replacement opened. Logs "Editor auto-recovered
// after freeze" (info, the new label), or "Editor auto-recovery failed: <e>" (error, the frozen label)
// and presents the crash report with "auto-recovery-failed" and no lag.
void auto_recover_editor(EditorSystem& system, const std::string& frozen_label, std::optional<std::string> title,
                         json::Value payload, const PresentCrashReport& present_crash_report);

}  // namespace fw::editor
