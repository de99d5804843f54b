// Render windows on X11: the window's top-left sits 6 pixels above the bottom edge of the primary
// monitor, so only a 6-pixel strip of it is on screen (the rest hangs below the display), and a
// listener moves it back whenever it is moved away while its render session is current.
#pragma once

#include <string>

#include "windows/window_properties.h"
#include "webview/app.h"

namespace fw {

inline constexpr int kRenderWindowStrip = 6;  // pixels of a render window left on screen

// The top-left of a placed render window: (x, y + height − 6) of the primary monitor's geometry.
// Main thread.
webview::Position render_window_origin(const webview::Window& window);

// The ICCCM WM_STATE the window manager gave `widget`'s window (1 normal, 3 iconic); 0 when it has
// none (withdrawn, not yet taken on, or no manager). Main thread.
long window_manager_state(GtkWidget* widget);

// Moves the window's top-left to `origin` inside `guarded_window_call`. Main thread.
GuardedResult set_render_window_origin(webview::Window& window, webview::Position origin);

// Posts to the main thread and returns at once: makes window `label` a splash window (a window shown
// as a normal one is withdrawn and shown again), orders it front without taking the focus and moves
// it to its origin once the window manager has taken it on (a window not yet realised is placed when
// it is mapped), then
// listens to its Moved events: while the render session current at placement stays current, a
// window 1 pixel or more off its origin is moved back without raising; a gone window is ignored.
void place_render_window(webview::App& app, const std::string& label);

}  // namespace fw
