#include <string>

#include "editor/recording_editor.h"

namespace fw::editor {

// The library does not open bundles in this build yet: every load answers so.
const BundleLibrary& project_bundle_library() {
  static const BundleLibrary library{
      [](const std::string&) -> std::expected<json::Value, std::string> {
        return std::unexpected(std::string("command load_project_bundle is not available yet"));
      },
      [](const json::Value&) -> std::expected<std::string, std::string> {
        return std::unexpected(std::string("command inline_screenshot_data_url is not available yet"));
      }};
  return library;
}

}  // namespace fw::editor
