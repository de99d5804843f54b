// `build_editor_window`: the only place where editor windows ("editor-<n>") are created. It checks
// the payload's background keys, stores the payload, creates the hidden window with its own data
// store, registers the instance's records and the crash watchdog entry, installs the destruction
// clean-up and shows an ordinary editor last. Runs on the caller's thread (a task, never the main
// thread: it waits for window work there), normally under the open lock.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "editor/editor_system.h"
#include "editor/freeze_frame.h"

namespace fw::editor {

inline constexpr double kEditorWidth = 1400, kEditorHeight = 900;        // logical pixels
inline constexpr double kEditorMinWidth = 720, kEditorMinHeight = 450;  // logical pixels

struct EditorBuild {
  std::string label;  // "editor-<n>"
  json::Value payload;
  std::optional<std::string> title;       // none or empty: the default title
  std::optional<EditorGeometry> geometry;  // given by a resume
  EditorInstanceToken token = 0;
  bool resuming = false;
};

// "index.html?window=editor&editorId=<label>", then "&resuming=true", then "&background=true".
std::string editor_window_url(std::string_view label, bool resuming, bool background);

// "Framewell — Editor <n>" (an em dash between single spaces).
std::string default_editor_title(std::uint64_t number);

// The window's placement by the rule of first match: a background editor gets the shell's place;
// a geometry its own frame; an online virtual capture display with a positive width centres the
// window on it, clamped to its top-left corner; otherwise the shell centres it.
void place_editor_window(EditorWindowSpec& spec, bool background, const std::optional<EditorGeometry>& geometry,
                         const std::optional<DisplayFrame>& virtual_display);

// Builds the window; answers its label or the error text of the failed step. A failed build
// leaves no window behind and removes what it had registered.
std::expected<std::string, std::string> build_editor_window(EditorSystem& system, EditorBuild build);

// `open_next_editor_window`: draws the next editor number n and builds "editor-<n>" with n as its
// instance token, no geometry, not resuming. Takes no lock of its own.
std::expected<std::string, std::string> open_next_editor_window(EditorSystem& system, json::Value payload,
                                                                std::optional<std::string> title);

// Registers `label` with the crash watchdog as kind "editor": a new entry starts its times now;
// an existing one gets the URL and title replaced and its heartbeat set to now. Labels beginning
// with "render-window" are ignored.
void register_editor_with_crash_watchdog(std::string_view label, std::optional<std::string> url,
                                         std::optional<std::string> title, std::uint64_t now_ms);

}  // namespace fw::editor
