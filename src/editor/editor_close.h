// Closing editors on request (the page's `close_editor_window`, the agent bridge), and the checks
// the agent bridge applies to its project requests. No state of its own.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "editor/editor_system.h"

namespace fw::editor {

// Refuses an editor that the editor-window recording uses; then a close request for an open
// "editor-<n>" (the teardown handshake follows), else its parked shell; "parked-editor-<n>" its
// shell. Success means the close was requested. Any thread.
std::expected<void, std::string> close_editor(EditorSystem& system, std::string_view label);

// The request's value when it is a JSON string.
std::expected<std::string, std::string> require_project_close_editor_window(const json::Value* value);
std::expected<std::string, std::string> require_project_open_path(const json::Value* value);

// An absolute path of an existing ".framewell" directory; answers its canonical path.
std::expected<std::filesystem::path, std::string> validate_project_open_path(const std::string& path);
std::string format_project_path_resolve_error(std::string_view path, std::string_view error);

// None for no value; 1..4294967295 written as a plain integer; anything else refused.
std::expected<std::optional<std::uint32_t>, std::string> parse_project_open_capture_display_id(
    const json::Value* value);

// True when any of `labels` is not exactly "main".
bool any_non_main_window(const std::vector<std::string>& labels);

}  // namespace fw::editor
