/*
 * Wires each export host member to the shell through a closure that captures `app` by reference.
 * Members that need an answer wait on the main thread, and a call that fails there reads as no
 * labels or as false.
 */
#include "windows/export_host.h"

#include "windows/crash_recovery_windows.h"
#include "windows/render_window_host.h"

#include <string>
#include <vector>

namespace fw {

exports::ExportHost make_export_host(webview::App& app) {
  exports::ExportHost host;
  host.window_labels = [&app] {
    auto labels = app.call_on_main([&app] { return app.labels(); });
    return labels ? std::move(*labels) : std::vector<std::string>{};
  };
  host.blank_window = [&app](const std::string& label) {
    auto blanked = app.call_on_main([&app, label] {
      if (!app.window(label)) return false;
      // The script is handed over without waiting, so true means the window was open, not that its
      // page is blank yet.
      app.evaluate(label, "location.replace('about:blank');", [](std::expected<std::string, std::string>) {});
      return true;
    });
    return blanked && *blanked;
  };
  host.destroy_window = [&app](const std::string& label) {
    (void)app.call_on_main([&app, label] {
      if (webview::Window* window = app.window(label)) window->destroy();
    });
  };
  host.close_crash_report_windows = [&app] { close_crash_report_windows(app); };
  host.emit_to_all = [&app](std::string_view event, json::OrderedValue payload) {
    app.emit(std::string(event), std::move(payload));
  };
  host.render_windows = make_render_window_host(app);
  return host;
}

}  // namespace fw
