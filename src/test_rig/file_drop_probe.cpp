/*
 * Reads the drop's arguments on the calling thread, delivers it to the window on the main thread
 * and answers the bool that take_file_drop gives.
 */
#include "test_rig/file_drop_probe.h"

#include <chrono>
#include <string>

#include "test_rig/test_rig.h"
#include "webview/app.h"
#include "webview/window.h"

namespace fw {

void register_file_drop_probe(webview::App& app) {
  register_test_probe("file-drop", [&app](const json::Value& args) -> std::expected<json::Value, std::string> {
    if (!args.is_object()) return std::unexpected(std::string("file-drop: arguments must be an object"));
    const std::string label = args.value("windowLabel", "");
    const std::string list = args.value("uriList", "");
    const double x = args.value("x", 0.0), y = args.value("y", 0.0);
    // Label and list are captured by copy, so the closure does not depend on this frame's strings;
    // the wait is limited to ten seconds.
    auto delivered = app.call_on_main(
        [&app, label, list, x, y]() -> std::expected<bool, std::string> {
          webview::Window* window = app.window(label);
          if (window == nullptr) return std::unexpected("file-drop: no window " + label);
          return window->take_file_drop(list, x, y);
        },
        std::chrono::seconds(10));
    // Two results are nested: the outer one fails when the call itself does, the inner one carries
    // the closure's own error.
    if (!delivered) return std::unexpected(delivered.error());
    if (!*delivered) return std::unexpected(delivered->error());
    return json::Value(**delivered);
  });
}

}  // namespace fw
