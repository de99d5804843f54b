// `retire_render_window`: empties a render window's page and closes its web view, as every export
// does before it lets the window go. Blocking-pool thread (it sleeps through the host).
#pragma once

#include <chrono>
#include <string>

#include "export/render_window_host.h"

namespace fw::exports {

// Starts "location.replace('about:blank')" in the page (a failure is ignored), waits `pause` and
// closes the web view (a failure is ignored). The window itself stays.
// With `only`, nothing happens to a window of the label that is another X window (a newer export's).
void retire_render_window(RenderWindowHost& host, const std::string& label,
                          std::chrono::milliseconds pause = std::chrono::milliseconds(60),
                          std::optional<FwWindowRef> only = std::nullopt);

}  // namespace fw::exports
