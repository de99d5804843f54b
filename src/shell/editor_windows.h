// What the router's inline editor commands (`mark_editor_bench_request_ready`,
// `get_background_editor_capture_profile`, `cancel_prepared_editor_window_park`) need of the editor
// windows. The editor area implements it over its registries (editor::RegistryEditorWindows);
// `no_editor_windows()` stands for a process in which no editor window is open, and answers the
// entries whose owners have not landed. Called on the main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "common/json.h"

namespace fw::shell {

class EditorWindows {
 public:
  virtual ~EditorWindows() = default;

  // Whether the editor window `label` ("editor-<n>") is open.
  virtual bool is_open(std::string_view label) = 0;
  // The token must parse and equal the editor's current instance token: the token, or
  // "editor instance token '<label>' is unavailable" / "stale editor teardown token for '<label>'".
  virtual std::expected<std::uint64_t, std::string> validate_editor_instance_token(
      std::string_view label, std::string_view token) = 0;
  // Maps `label` to `token` in the bench-ready map, replacing an older entry.
  virtual std::expected<void, std::string> mark_bench_request_ready(std::string_view label,
                                                                    std::uint64_t token) = 0;
  // The attested capture profile of the hidden background editor `label`, or the check's error text.
  virtual std::expected<json::Value, std::string> check_background_capture_profile(
      std::string_view label) = 0;
  // Withdraws the prepared, uncommitted park of the open editor `label` whose token was validated:
  // the parked-editor state steps of `cancel_prepared_editor_window_park`. Answers nothing or the text.
  virtual std::expected<void, std::string> withdraw_prepared_park(std::string_view label,
                                                                  std::uint64_t token) = 0;
};

// The process-wide stand-in with no editor window open. Thread-safe (it holds no state).
EditorWindows& no_editor_windows();

}  // namespace fw::shell
