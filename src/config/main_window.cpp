// The one static window, "main": a fixed 100 × 100 transparent floating panel, created hidden.
#include "config/main_window.h"

#include "config/app_identity.h"

namespace fw::config {

// Returns a new value at each call, so a caller can change its copy without touching another's.
// Fields not assigned here keep the defaults of WindowSettings.
WindowSettings main_window_settings() {
  WindowSettings w;
  w.label = "main";
  w.create = true;
  w.url = "index.html";
  w.drag_drop_enabled = true;
  w.center = false;
  // Size, minimum and maximum are all 100, which leaves a single permitted size besides resizing
  // being off. A different panel size has to change all six values together, or the limits
  // contradict the size.
  w.width = 100;
  w.height = 100;
  w.min_width = 100;
  w.min_height = 100;
  w.max_width = 100;
  w.max_height = 100;
  w.resizable = false;
  w.maximizable = true;
  w.minimizable = true;
  w.closable = true;
  w.title = std::string(kProductName);
  w.fullscreen = false;
  w.focus = true;
  w.focusable = true;
  w.transparent = true;
  w.maximized = false;
  w.visible = false;  // application setup shows it outside background-agent mode
  w.decorations = false;
  w.always_on_bottom = false;
  w.always_on_top = true;
  w.visible_on_all_workspaces = false;
  w.content_protected = false;
  w.skip_taskbar = false;
  w.accept_first_mouse = true;
  w.shadow = true;
  w.incognito = false;
  w.zoom_hotkeys_enabled = false;
  w.browser_extensions_enabled = false;
  w.use_https_scheme = false;
  w.background_throttling_disabled = true;
  w.javascript_disabled = false;
  w.allow_link_preview = true;
  return w;
}

}  // namespace fw::config
