// Render-window placement under a real X server and window manager: placed with a 6-pixel strip on
// the primary monitor, moved back after a move, left alone once a newer render session started.
#include "windows/render_window_placement.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <functional>

#include "export/render_session.h"
#include "webview/invoke.h"

namespace fw {
namespace {

using namespace std::chrono_literals;

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool ok = false;
  while (!(ok = done()) && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  return ok;
}

bool at(const webview::Window& window, webview::Position p) {
  const webview::Position now = window.outer_position();
  return std::abs(now.x - p.x) < 1 && std::abs(now.y - p.y) < 1;
}

// At `p`, taken on by the window manager, and still at `p` once every event the server has sent
// by now is handled (the manager may have moved it after a request of ours).
bool settled_at(webview::Window& window, webview::Position p) {
  if (!at(window, p) || window_manager_state(window.widget()) == 0) return false;
  gdk_display_sync(gdk_display_get_default());
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return at(window, p);
}

TEST(RenderWindowPlacement, KeepsTheStripOnScreenWhileTheSessionLasts) {
  const auto key = webview::generate_invoke_key();
  ASSERT_TRUE(key);
  webview::AppOptions options;
  options.invoke_key = *key;
  auto app = webview::App::create(options);
  ASSERT_TRUE(app) << app.error();
  webview::WindowOptions o;
  o.label = "render-window";
  o.url = "about:blank";
  o.width = 320;
  o.height = 240;
  o.decorations = false;
  o.visible = false;
  auto created = (*app)->create_window(o);
  ASSERT_TRUE(created) << created.error();
  webview::Window& window = **created;
  int moves = 0;

  exports::advance_render_session();
  place_render_window(**app, "render-window");
  window.add_event_handler([&](webview::WindowEvent e) {
    if (e != webview::WindowEvent::Moved) return;
    ++moves;
  });
  const webview::Position origin = render_window_origin(window);
  GdkRectangle monitor{};
  gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default())
                               ?: gdk_display_get_monitor(gdk_display_get_default(), 0),
                           &monitor);
  EXPECT_EQ(origin.x, monitor.x);
  EXPECT_EQ(origin.y, monitor.y + monitor.height - 6);
  ASSERT_TRUE(pump_until([&] { return window.is_visible() && settled_at(window, origin); }))
      << window.outer_position().x << "," << window.outer_position().y << " for " << origin.x << "," << origin.y
      << " inner " << window.inner_position().x << "," << window.inner_position().y;
  EXPECT_FALSE(window.is_focused());

  // Moved away: moved back by the listener. The listener runs first and may have moved it back
  // before this file's handler reads the position, so the move is known by its event alone.
  const int away = moves;
  window.set_position({100, 100});
  ASSERT_TRUE(pump_until([&] { return moves > away && settled_at(window, origin); }))
      << window.outer_position().x << "," << window.outer_position().y;

  // A newer session: the listener has run for the move (it was added first) and left it there.
  exports::advance_render_session();
  const int before = moves;
  window.set_position({100, 100});
  ASSERT_TRUE(pump_until([&] { return moves > before && at(window, {100, 100}); }));
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(at(window, {100, 100}));

  window.destroy();

  // A window already shown as a normal one is placed as well.
  o.label = "render-window-shown";
  o.visible = true;
  auto shown = (*app)->create_window(o);
  ASSERT_TRUE(shown) << shown.error();
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped((*shown)->widget()); }));
  exports::advance_render_session();
  place_render_window(**app, "render-window-shown");
  EXPECT_TRUE(pump_until([&] { return settled_at(**shown, origin); }))
      << (*shown)->outer_position().x << "," << (*shown)->outer_position().y;
  (*shown)->destroy();
}

}  // namespace
}  // namespace fw
