/*
 * Opens, places and closes one preview window, found by its label each time instead of through a
 * kept pointer. Callers on other threads hand lambdas to the webview app, so lookups and changes
 * of the window happen on the main thread. The shared HANDOFF_ACTIVE flag picks the height at
 * opening and blocks closing; placing takes its height from the caller.
 */
#include "agent_bridge/agent_preview_window.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "agent_bridge/bridge_app.h"
#include "common/handoff_flag.h"
#include "webview/app.h"

namespace fw::agent_bridge {
namespace {

// The main display's width in points; 0 without a display.
double main_display_width() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return 0;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // GDK may name no primary monitor; the first one then stands in.
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return 0;
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  // This is the right edge in desktop coordinates: a monitor at x 1920 that is 1280 wide gives
  // 3200.
  return geometry.x + geometry.width;
}

double preview_height(bool expanded) { return expanded ? kAgentPreviewExpandedHeight : kAgentPreviewHeight; }

}  // namespace

bool agent_preview_suppressed() {
  const char* raw = std::getenv("FRAMEWELL_AGENT_PREVIEW");
  if (raw == nullptr) return false;
  std::string_view value(raw);
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front()))) value.remove_prefix(1);
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
  // The length test comes first, since std::equal reads as many characters of "off" as the value
  // has. " OFF " passes once trimmed, "offline" doesn't.
  return value.size() == 3 && std::equal(value.begin(), value.end(), "off", [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

void open_agent_preview_window() {
  webview::App* app = bridge_app();
  if (app == nullptr || agent_preview_suppressed()) return;
  const bool expanded = HANDOFF_ACTIVE.load();
  (void)app->call_on_main([app, expanded] {
    // Looking up and creating in one main-thread call keeps two callers from both finding no
    // window and opening two.
    if (app->window(kAgentPreviewLabel) != nullptr) return;
    webview::WindowOptions options;
    options.label = kAgentPreviewLabel;
    options.url = "agent-preview.html";
    options.title = kAgentPreviewTitle;
    options.width = kAgentPreviewWidth;
    options.height = preview_height(expanded);
    // 332 is the 320 width plus a gap of 12: with a right edge of 1920 the window spans 1588 to
    // 1908. place_agent_preview_window uses the same offsets, so change both together.
    options.x = main_display_width() - 332;
    options.y = 32;
    options.resizable = false;
    options.decorations = false;
    options.always_on_top = true;
    options.focus = false;
    options.skip_taskbar = true;
    (void)app->create_window(options);
  });
}

std::expected<void, std::string> place_agent_preview_window(bool expanded) {
  webview::App* app = bridge_app();
  if (app == nullptr) return std::unexpected("the agent preview is not available");
  auto placed = app->call_on_main([app, expanded]() -> std::expected<void, std::string> {
    webview::Window* window = app->window(kAgentPreviewLabel);
    if (window == nullptr) return std::unexpected("window agent-preview not found");
    window->set_size({kAgentPreviewWidth, preview_height(expanded)});
    window->set_position({main_display_width() - 332, 32});
    return {};
  });
  // Two results are nested: the outer one fails when the main-thread call does, the inner one when
  // the window is missing.
  if (!placed) return std::unexpected(placed.error());
  return *placed;
}

void hide_idle_agent_preview() {
  webview::App* app = bridge_app();
  if (app == nullptr || HANDOFF_ACTIVE.load()) return;
  // The flag was read on the calling thread, but the window is looked up when the lambda runs, so
  // one closed meanwhile is simply skipped.
  app->post([app] {
    if (webview::Window* window = app->window(kAgentPreviewLabel)) window->close();
  });
}

bool agent_preview_window_exists() {
  webview::App* app = bridge_app();
  if (app == nullptr) return false;
  auto found = app->call_on_main([app] { return app->window(kAgentPreviewLabel) != nullptr; });
  // A failed main-thread call counts as no window.
  return found && *found;
}

}  // namespace fw::agent_bridge
