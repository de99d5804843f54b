// The background branch of building an editor window, after the hidden window exists: its capture
// surface (placement, surface size, outer frame, page zoom; the capture-plate warning when no
// monitor draws 2x), the web view kept painting while hidden, the bench presentation and the tray's
// name. Runs on the building task; waits for the main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "editor/capture_profile.h"
#include "editor/editor_system.h"

namespace fw::editor {

// Step 14: the capture surface of a profiled background editor.
std::expected<void, std::string> build_capture_surface(EditorSystem& system, std::string_view label,
                                                       const CaptureProfile& profile,
                                                       std::optional<std::uint32_t> display_id);

// Steps 16 and 17: occlusion attested, bench presentation, the tray's name.
std::expected<void, std::string> keep_background_editor_composited(EditorSystem& system, std::string_view label);

// The presentation context of the running system (open windows listed now).
PresentationContext presentation_context(EditorSystem& system, BackgroundShell& shell);

}  // namespace fw::editor

namespace fw::editor {

// The agent bridge's "editor-capture-presentation": the arguments read, then
// `set_editor_capture_presentation`; its answer object or the error text.
std::expected<json::Value, std::string> serve_editor_capture_presentation(EditorSystem& system, const json::Value& args);

}  // namespace fw::editor
