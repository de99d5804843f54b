// The editor windows as the router's inline commands see them (shell::EditorWindows), over the
// editor registries. Main thread.
#pragma once

#include "editor/editor_system.h"
#include "shell/editor_windows.h"

namespace fw::editor {

class RegistryEditorWindows final : public shell::EditorWindows {
 public:
  explicit RegistryEditorWindows(EditorSystem& system) : system_(system) {}

  bool is_open(std::string_view label) override;
  std::expected<std::uint64_t, std::string> validate_editor_instance_token(std::string_view label,
                                                                           std::string_view token) override;
  std::expected<void, std::string> mark_bench_request_ready(std::string_view label, std::uint64_t token) override;
  std::expected<json::Value, std::string> check_background_capture_profile(std::string_view label) override;
  std::expected<void, std::string> withdraw_prepared_park(std::string_view label, std::uint64_t token) override;

 private:
  EditorSystem& system_;
};

}  // namespace fw::editor
