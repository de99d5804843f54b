/*
 * Supplies the editor-window interface for a process without editors: nothing is open and each
 * other request fails with a text naming the label. The object has no fields, so one shared
 * instance serves every caller.
 */
#include "shell/editor_windows.h"

#include <fmt/format.h>

namespace fw::shell {
namespace {

class NoEditorWindows final : public EditorWindows {
 public:
  bool is_open(std::string_view) override { return false; }

  // Has its own text because a caller may ask for the token before asking whether the window is
  // open; cancelling a park does so.
  std::expected<std::uint64_t, std::string> validate_editor_instance_token(std::string_view label,
                                                                           std::string_view) override {
    return std::unexpected(fmt::format("editor instance token '{}' is unavailable", label));
  }

  std::expected<void, std::string> mark_bench_request_ready(std::string_view label, std::uint64_t) override {
    return std::unexpected(fmt::format("editor window '{}' is not open", label));
  }

  std::expected<json::Value, std::string> check_background_capture_profile(std::string_view label) override {
    return std::unexpected(fmt::format("editor window '{}' is not open", label));
  }

  std::expected<void, std::string> withdraw_prepared_park(std::string_view label, std::uint64_t) override {
    return std::unexpected(fmt::format("editor window '{}' is not open", label));
  }
};

}  // namespace

EditorWindows& no_editor_windows() {
  static NoEditorWindows windows;
  return windows;
}

}  // namespace fw::shell
