// Passive key grabs on a real X server: keys posted with XTest reach the handler as presses and
// releases, with Caps Lock on as well, and a chord another client holds is refused cleanly.
#include <gtest/gtest.h>

#include <chrono>

#include "webview/global_shortcuts.h"

// Last: Xlib's macros (None, Bool, …) would break the headers above.
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace webview {
namespace {

using namespace std::chrono_literals;

struct Key {
  std::string chord, owner;
  bool pressed;
  bool operator==(const Key&) const = default;
};

class GlobalShortcutsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display"; }

  void SetUp() override {
    other_ = XOpenDisplay(nullptr);
    ASSERT_NE(other_, nullptr);
    shortcuts_ = std::make_unique<GlobalShortcuts>(
        [this](const std::string& chord, const std::string& owner, bool pressed) { keys_.push_back({chord, owner, pressed}); });
  }
  void TearDown() override {
    shortcuts_.reset();
    if (other_) XCloseDisplay(other_);
  }

  // Posts the keysyms pressed in order and released in reverse, through the other connection.
  void tap(std::initializer_list<KeySym> syms) {
    for (KeySym s : syms) XTestFakeKeyEvent(other_, XKeysymToKeycode(other_, s), True, CurrentTime);
    for (auto it = std::rbegin(syms); it != std::rend(syms); ++it)
      XTestFakeKeyEvent(other_, XKeysymToKeycode(other_, *it), False, CurrentTime);
    XSync(other_, False);
  }

  bool pump_until(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (keys_.size() < count && std::chrono::steady_clock::now() < deadline) {
      while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
      g_usleep(5000);
    }
    return keys_.size() >= count;
  }

  // Whether the other client's grab of the key goes through (no BadAccess).
  bool other_can_grab(KeySym sym, unsigned modifiers) {
    static bool refused;
    refused = false;
    XSync(other_, False);
    auto* previous = XSetErrorHandler(+[](Display*, XErrorEvent* e) {
      if (e->error_code == BadAccess) refused = true;
      return 0;
    });
    const KeyCode code = XKeysymToKeycode(other_, sym);
    XGrabKey(other_, code, modifiers, DefaultRootWindow(other_), False, GrabModeAsync, GrabModeAsync);
    XSync(other_, False);
    XSetErrorHandler(previous);
    XUngrabKey(other_, code, modifiers, DefaultRootWindow(other_));
    XSync(other_, False);
    return !refused;
  }

  Display* other_ = nullptr;
  std::unique_ptr<GlobalShortcuts> shortcuts_;
  std::vector<Key> keys_;
};

TEST_F(GlobalShortcutsTest, PressAndReleaseReachTheOwner) {
  ASSERT_TRUE(shortcuts_->add({"Control+Shift+F7"}, "main"));
  tap({XK_Control_L, XK_Shift_L, XK_F7});
  ASSERT_TRUE(pump_until(2));
  EXPECT_EQ(keys_, (std::vector<Key>{{"Control+Shift+F7", "main", true}, {"Control+Shift+F7", "main", false}}));

  // Caps Lock on: the same chord still matches.
  tap({XK_Caps_Lock});
  tap({XK_Control_L, XK_Shift_L, XK_F7});
  tap({XK_Caps_Lock});
  ASSERT_TRUE(pump_until(4));
  EXPECT_EQ(keys_[2], (Key{"Control+Shift+F7", "main", true}));

  // Once removed the chord stays silent; a chord still registered (pressed after it) comes through.
  ASSERT_TRUE(shortcuts_->add({"Control+F11"}, "settings"));
  shortcuts_->remove({"Control+Shift+F7"});
  EXPECT_FALSE(shortcuts_->has("Control+Shift+F7"));
  tap({XK_Control_L, XK_Shift_L, XK_F7});
  tap({XK_Control_L, XK_F11});
  ASSERT_TRUE(pump_until(6));
  EXPECT_EQ(keys_[4], (Key{"Control+F11", "settings", true}));
  EXPECT_EQ(keys_[5], (Key{"Control+F11", "settings", false}));
}

TEST_F(GlobalShortcutsTest, RefusesBadTakenAndDoubleChordsWhole) {
  const auto bad = shortcuts_->add({"Control+F8", "Control+Nothing"}, "main");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid shortcut \"Control+Nothing\": unknown key \"Nothing\"");
  EXPECT_FALSE(shortcuts_->has("Control+F8"));

  ASSERT_TRUE(shortcuts_->add({"Control+F8"}, "main"));
  const auto twice = shortcuts_->add({"Ctrl+F8"}, "settings");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "shortcut \"Ctrl+F8\" is already registered");

  // Another client holds Shift+F9; Control+F10 (grabbed first) must be let go again.
  XGrabKey(other_, XKeysymToKeycode(other_, XK_F9), ShiftMask, DefaultRootWindow(other_), False, GrabModeAsync,
           GrabModeAsync);
  XSync(other_, False);
  const auto taken = shortcuts_->add({"Control+F10", "Shift+F9"}, "main");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "shortcut \"Shift+F9\" is already taken by another application");
  EXPECT_FALSE(shortcuts_->has("Control+F10"));
  EXPECT_TRUE(other_can_grab(XK_F10, ControlMask)) << "a refused call left its grabs behind";

  tap({XK_Control_L, XK_F8});
  ASSERT_TRUE(pump_until(2));
  EXPECT_EQ(keys_[0], (Key{"Control+F8", "main", true}));
}

}  // namespace
}  // namespace webview
