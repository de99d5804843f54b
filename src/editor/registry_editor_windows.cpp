/*
 * Answers requests about one editor window, named by its label, from the state held in a shared
 * EditorSystem. The object keeps only a reference to that system, so the system must outlive it.
 * Calls go on to the shell or to the editor functions working on the registries, and what those
 * return as an error reaches the caller unchanged.
 */
#include "editor/registry_editor_windows.h"

#include "editor/editor_parking.h"
#include "editor/bench_sync.h"
#include "editor/capture_surface.h"
#include "editor/editor_teardown_handshake.h"

namespace fw::editor {

bool RegistryEditorWindows::is_open(std::string_view label) { return system_.shell.is_web_view_open(label); }

std::expected<std::uint64_t, std::string> RegistryEditorWindows::validate_editor_instance_token(
    std::string_view label, std::string_view token) {
  return editor::validate_editor_instance_token(system_.registries, label, token);
}

std::expected<void, std::string> RegistryEditorWindows::mark_bench_request_ready(std::string_view label,
                                                                                 std::uint64_t token) {
  // Success here means the mark was passed on; it does not tell whether the label and token
  // matched anything.
  editor::mark_bench_request_ready(system_.registries, label, token);
  return {};
}

std::expected<json::Value, std::string> RegistryEditorWindows::check_background_capture_profile(
    std::string_view label) {
  BackgroundShell* shell = system_.background.shell;
  const bool open = system_.shell.is_web_view_open(label);
  // The pointer is tested before it is dereferenced below; without a background shell the answer
  // is that of no_editor_windows().
  if (shell == nullptr) return shell::no_editor_windows().check_background_capture_profile(label);
  return editor::check_background_capture_profile(*shell, system_.registries.payloads, open, label);
}

std::expected<void, std::string> RegistryEditorWindows::withdraw_prepared_park(std::string_view label,
                                                                               std::uint64_t token) {
  return editor::withdraw_prepared_park(system_, label, token);
}

}  // namespace fw::editor
