// One capture-dialog following pass on the rig's X server: a dialog of fw_paint_window, transient
// for a window inside the capture rectangle, is moved into the rectangle, centred on the window; a
// pass for a window outside the rectangle moves nothing.
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "capture/test_client/painted_window.h"
#include "framewell_external_action.h"

namespace {

struct At {
  int x = 0, y = 0;
};

At root_position(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return {};
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  XCloseDisplay(display);
  return {x, y};
}

TEST(DialogFollowOnX11, ADialogOutsideTheCaptureMovesOntoItsWindow) {
  ::unsetenv("FRAMEWELL_DENY_PERMISSIONS");
  ASSERT_EQ(framewell_external_action_is_trusted(), 1);
  const std::string pid = std::to_string(4'000'000 + ::getpid() % 100'000);  // shared by both windows
  fw::test_client::Painted main({"--title", "Follow Main", "--color", "203040", "--geometry", "400x300+100+100",
                                 "--pid", pid});
  fw::test_client::Painted dialog({"--title", "Follow Dialog", "--color", "c08020", "--geometry", "200x150+900+600",
                                   "--pid", pid, "--transient-for", std::to_string(main.window)});
  const int32_t owner = std::stoi(pid);

  // The window outside the rectangle: no pass moves anything.
  framewell_external_action_follow_capture_dialogs(owner, main.window, 600, 0, 400, 400);
  const At before = root_position(dialog.window);
  EXPECT_EQ(before.x, 900);
  EXPECT_EQ(before.y, 600);

  // Inside: centred on the window (300, 250) less half the dialog.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  At at = before;
  while (std::chrono::steady_clock::now() < deadline) {
    framewell_external_action_follow_capture_dialogs(owner, main.window, 0, 0, 1000, 700);
    at = root_position(dialog.window);
    if (at.x == 200 && at.y == 175) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(at.x, 200);
  EXPECT_EQ(at.y, 175);
}

}  // namespace
