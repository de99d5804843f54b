// The transfer's window queries under a real X server and window manager: the outer frame holds
// the content area, and the place in the stacking order follows the raises.
#include "windows/transfer_windows_host.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <optional>
#include <string_view>

#include "webview/invoke.h"
#include "webview/main_loop_test_support.h"

namespace fw {
namespace {

using webview::test_support::pump_until;

std::int64_t index_of(TransferWindowsHost& host, const char* label) {
  auto index = host.ordered_index(label);
  if (!index || !*index) return -1;
  return **index;
}

TEST(TransferWindowsHost, FramesHoldTheirContentAndTheStackingPlaceFollowsRaises) {
  const auto key = webview::generate_invoke_key();
  ASSERT_TRUE(key);
  webview::AppOptions options;
  options.invoke_key = *key;
  auto app = webview::App::create(options);
  ASSERT_TRUE(app) << app.error();
  for (const char* label : {"editor-1", "editor-2"}) {
    webview::WindowOptions o;
    o.label = label;
    o.web_view = false;
    o.width = 300;
    o.height = 200;
    o.x = 100;
    o.y = 100;
    ASSERT_TRUE((*app)->create_window(o));
  }
  TransferWindowsHost host(**app);
  const auto raise = [&](const char* label) {
    gdk_window_raise(gtk_widget_get_window((*app)->window(label)->widget()));
  };
  ASSERT_TRUE(pump_until([&] { return index_of(host, "editor-1") > 0 && index_of(host, "editor-2") > 0; }));

  auto content = host.content_area("editor-1");
  auto frame = host.outer_frame("editor-1");
  ASSERT_TRUE(content && frame);
  EXPECT_EQ(content->width, 300u);
  EXPECT_EQ(content->height, 200u);
  EXPECT_LE(frame->x, content->x);
  EXPECT_LE(frame->y, content->y);
  EXPECT_GE(frame->x + static_cast<std::int64_t>(frame->width), content->x + 300);
  EXPECT_GE(frame->y + static_cast<std::int64_t>(frame->height), content->y + 200);
  EXPECT_EQ(*host.scale_factor("editor-1"), 1.0);
  EXPECT_EQ(*host.is_visible("editor-1"), true);

  for (const char* top : {"editor-1", "editor-2", "editor-1"}) {
    const char* other = std::string_view(top) == "editor-1" ? "editor-2" : "editor-1";
    raise(top);
    // 0 is "not listed", which the window manager's list can briefly be while it restacks; an
    // earlier raise may still arrive, so the order counts once it has held for 300 ms.
    std::optional<std::chrono::steady_clock::time_point> held_since;
    EXPECT_TRUE(pump_until([&] {
      if (!(index_of(host, top) == 1 && index_of(host, other) > 1)) {
        held_since.reset();
        return false;
      }
      const auto now = std::chrono::steady_clock::now();
      if (!held_since) held_since = now;
      return now - *held_since >= std::chrono::milliseconds(300);
    })) << top << " raised: " << index_of(host, top) << " vs " << index_of(host, other);
    EXPECT_EQ(index_of(host, top), 1) << top;
  }
  EXPECT_EQ(host.scale_factor("editor-9").error(), "window 'editor-9' is not open");
}

}  // namespace
}  // namespace fw
