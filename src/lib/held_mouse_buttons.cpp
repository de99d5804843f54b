#include "lib/held_mouse_buttons.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <utility>

namespace fw {
namespace {

struct HeldButtons {
  std::mutex mutex;
  std::vector<HeldMouseButton> entries;  // guarded by mutex
};

HeldButtons& registry() {
  static HeldButtons* held = new HeldButtons();  // lives until the process ends
  return *held;
}

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

}  // namespace

std::expected<void, std::string> post_mouse_button_event(std::uint8_t button, bool is_down, int click_count,
                                                         double x, double y) {
  (void)click_count;  // X has no click state; a release is a release
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return std::unexpected(std::string("could not create a CGEventSource"));
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor)) {
    return std::unexpected(std::string("could not create a mouse button event"));
  }
  const unsigned int x_button = button == 0 ? 1 : 3;
  XTestFakeMotionEvent(display.get(), -1, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                       CurrentTime);
  if (!XTestFakeButtonEvent(display.get(), x_button, is_down ? True : False, CurrentTime)) {
    return std::unexpected(std::string("could not create a mouse button event"));
  }
  XSync(display.get(), False);
  track_held_mouse_button(button, is_down, x, y);
  return {};
}

void track_held_mouse_button(std::uint8_t button, bool is_down, double x, double y) {
  auto& held = registry();
  std::lock_guard lock(held.mutex);
  std::erase_if(held.entries, [button](const HeldMouseButton& e) { return e.button == button; });
  if (is_down) held.entries.push_back({x, button, y});
}

std::vector<HeldMouseButton> held_mouse_buttons() {
  auto& held = registry();
  std::lock_guard lock(held.mutex);
  return held.entries;
}

int release_held_mouse_buttons(const PostButton& post) {
  std::vector<HeldMouseButton> taken;
  {
    auto& held = registry();
    std::lock_guard lock(held.mutex);
    taken = std::exchange(held.entries, {});
  }
  int released = 0;
  for (const auto& entry : taken) {
    if (post(entry.button, false, 1, entry.x, entry.y)) ++released;
  }
  return released;
}

}  // namespace fw
