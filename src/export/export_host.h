// What the export commands need of the application's windows and events. The application fills it
// from the web-view shell; tests fill it with recorders. Every member may be called from any thread
// (each one reaches the main thread itself) and is optional: an empty member does nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "export/render_window_host.h"

namespace fw::exports {

struct ExportHost {
  // The labels of the open windows.
  std::function<std::vector<std::string>()> window_labels;
  // Runs "location.replace('about:blank')" in the window's page; false when the window is gone.
  std::function<bool(const std::string& label)> blank_window;
  // Destroys the window when it is still open.
  std::function<void(const std::string& label)> destroy_window;
  // Closes every crash-report window ("crash-report-…").
  std::function<void()> close_crash_report_windows;
  // Emits `event` with `payload` (keys in the order given) to every window; failures are ignored.
  std::function<void(std::string_view event, json::OrderedValue payload)> emit_to_all;
  // The render windows of the still export; without it `start_browser_snapshot` keeps the router's
  // "not available yet".
  std::shared_ptr<RenderWindowHost> render_windows;
};

}  // namespace fw::exports
