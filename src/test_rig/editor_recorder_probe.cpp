/*
 * Turns JSON arguments into a recorder request, resolves the labelled editor to its native window
 * and runs the recorder, answering its status as JSON. Arguments are read first, then the window
 * is checked and looked up, and a failure at either stage returns its text before the recorder
 * starts.
 */
#include "test_rig/editor_recorder_probe.h"

#include <fmt/format.h>

#include "editor_window_capture/recorder.h"
#include "test_rig/test_rig.h"

namespace fw {
namespace {

using json::Value;

template <class T>
T member_or(const Value& args, const char* key, T fallback) {
  // An absent key and an explicit null both take the fallback, and arguments that are not an
  // object yield the fallback for every field.
  if (!args.is_object() || !args.contains(key) || args[key].is_null()) return fallback;
  return args[key].get<T>();
}

}  // namespace

// Args {"windowLabel", "outputPath", "width", "height", "fps", "overwrite"}; answers the start's
// status record or the recorder's text.
void register_editor_recorder_probe(editor::EditorSystem& system) {
  register_test_probe("editor-window-recorder", [&system](const Value& args) -> std::expected<Value, std::string> {
    editor_window_capture::RecorderRequest request;
    // A value of the wrong type throws in member_or; catching it here makes it the probe's error
    // text.
    try {
      request.label = member_or<std::string>(args, "windowLabel", "");
      request.output_path = member_or<std::string>(args, "outputPath", "");
      request.width = member_or<std::uint32_t>(args, "width", 1920);
      request.height = member_or<std::uint32_t>(args, "height", 1080);
      request.fps = member_or<std::uint32_t>(args, "fps", 60);
      request.overwrite = member_or<bool>(args, "overwrite", false);
    } catch (const std::exception& e) {
      return std::unexpected(fmt::format("editor-window-recorder: {}", e.what()));
    }
    // The shell pointer is tested here because the next step dereferences it.
    if (!system.shell.is_web_view_open(request.label) || system.background.shell == nullptr)
      return std::unexpected(fmt::format("editor window '{}' is not open", request.label));
    auto window = system.background.shell->window_number(request.label);
    if (!window) return std::unexpected("could not resolve NSWindow: " + window.error());
    request.window = static_cast<FwWindowRef>(*window);
    auto status = editor_window_capture::run_recorder(request);
    if (!status) return std::unexpected(status.error());
    return editor_window_capture::status_json(*status);
  });
}

}  // namespace fw
