// The token validation that every token-carrying editor command shares, and the three commands of
// the teardown handshake that an editor page calls. Main thread (synchronous commands).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "editor/editor_system.h"

namespace fw::editor {

// The token text, read by the token text rule, must be the label's current instance token:
// "invalid editor teardown token", "editor instance token '<label>' is unavailable" or
// "stale editor teardown token for '<label>'".
std::expected<EditorInstanceToken, std::string> validate_editor_instance_token(const EditorRegistries& registries,
                                                                               std::string_view label,
                                                                               std::string_view token_text);

// True only when the label's current instance token is exactly `token`.
bool is_current_editor_instance(const EditorRegistries& registries, std::string_view label, EditorInstanceToken token);

// "refusing non-editor window label '<label>'" unless "editor-<n>"; "editor window '<label>' is
// not open" unless a web-view window of the label is open.
std::expected<void, std::string> require_open_editor(EditorSystem& system, std::string_view label);

// The label's current token as decimal text.
std::expected<std::string, std::string> get_editor_teardown_token(EditorSystem& system, std::string_view label);
// Records the page's acknowledgement for the validated token (replacing an older one).
std::expected<void, std::string> mark_editor_teardown_ready(EditorSystem& system, std::string_view label,
                                                            std::string_view token_text);
// Withdraws the acknowledgement of the validated token, then moves its close state from
// TeardownRequested back to Idle; null in every state once the checks pass.
std::expected<void, std::string> cancel_editor_teardown(EditorSystem& system, std::string_view label,
                                                        std::string_view token_text);

}  // namespace fw::editor
