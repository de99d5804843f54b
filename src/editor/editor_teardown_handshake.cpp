/*
 * Checks the label, the window and the token text that come with a teardown command and, once they
 * pass, records or withdraws the page's acknowledgement. The label is checked first, then the
 * window, then the token, so the earliest failure decides the error text. All state lives in the
 * registries of the EditorSystem passed in. Each registry call takes its own lock, so a check and
 * the update after it are separate steps rather than one atomic step.
 */
#include "editor/editor_teardown_handshake.h"

#include <fmt/format.h>

#include "shell/editor_labels.h"

namespace fw::editor {

std::expected<EditorInstanceToken, std::string> validate_editor_instance_token(const EditorRegistries& registries,
                                                                               std::string_view label,
                                                                               std::string_view token_text) {
  const auto token = parse_token_text(token_text);
  if (!token) return std::unexpected(std::string("invalid editor teardown token"));
  // Copies the entry out, so a missing entry and a different token can be told apart and get
  // separate errors.
  const auto current = registries.instance_tokens.get(label);
  if (!current) return std::unexpected(fmt::format("editor instance token '{}' is unavailable", label));
  if (*current != *token) return std::unexpected(fmt::format("stale editor teardown token for '{}'", label));
  return *token;
}

bool is_current_editor_instance(const EditorRegistries& registries, std::string_view label, EditorInstanceToken token) {
  return registries.instance_tokens.holds(label, token);
}

std::expected<void, std::string> require_open_editor(EditorSystem& system, std::string_view label) {
  // Runs before the shell is asked, so a label such as "main" is refused whether or not such a
  // window exists.
  if (!shell::parse_label_number_suffix(label, shell::kEditorLabelPrefix)) {
    return std::unexpected(fmt::format("refusing non-editor window label '{}'", label));
  }
  if (!system.shell.is_web_view_open(label)) return std::unexpected(fmt::format("editor window '{}' is not open", label));
  return {};
}

std::expected<std::string, std::string> get_editor_teardown_token(EditorSystem& system, std::string_view label) {
  // The window must be open as well: a token entry that has outlived its window is not handed out.
  if (auto open = require_open_editor(system, label); !open) return std::unexpected(open.error());
  const auto token = system.registries.instance_tokens.get(label);
  if (!token) return std::unexpected(fmt::format("editor instance token '{}' is unavailable", label));
  return std::to_string(*token);
}

namespace {

// Steps 1 to 3 of the token-carrying handshake commands: the label, the window, the token.
std::expected<EditorInstanceToken, std::string> open_editor_token(EditorSystem& system, std::string_view label,
                                                                 std::string_view token_text) {
  if (auto open = require_open_editor(system, label); !open) return std::unexpected(open.error());
  return validate_editor_instance_token(system.registries, label, token_text);
}

}  // namespace

std::expected<void, std::string> mark_editor_teardown_ready(EditorSystem& system, std::string_view label,
                                                            std::string_view token_text) {
  const auto token = open_editor_token(system, label, token_text);
  if (!token) return std::unexpected(token.error());
  // Stores the parsed number, not the text, so "7" and "+007" leave the same entry.
  system.registries.teardown_ready.set(label, *token);
  return {};
}

std::expected<void, std::string> cancel_editor_teardown(EditorSystem& system, std::string_view label,
                                                        std::string_view token_text) {
  const auto token = open_editor_token(system, label, token_text);
  if (!token) return std::unexpected(token.error());
  // Comes before the close-state checks, so the acknowledgement is withdrawn even when the command
  // then fails. An entry that belongs to another instance stays.
  system.registries.teardown_ready.remove_label_token_if_current(label, *token);
  const auto record = system.registries.close_states.get(label);
  if (!record) return std::unexpected(fmt::format("editor close state '{}' is unavailable", label));
  // The record is kept apart from the instance token and may belong to another instance, whose
  // state must not be moved.
  if (record->token != *token) return std::unexpected(fmt::format("stale editor close state for '{}'", label));
  // The result is dropped on purpose: when no teardown is requested nothing moves, and a release
  // under way goes on, yet the command succeeds.
  record->state->cancel_teardown();
  return {};
}

}  // namespace fw::editor
