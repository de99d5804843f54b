/*
 * Posts synthetic mouse button events and remembers the buttons still down so that they can be
 * released later. A successful post updates the shared list; a release empties the list, then
 * posts a button-up for each entry taken.
 */
#include "lib/held_mouse_buttons.h"

#include <mutex>
#include <utility>

#include "framewell_external_action.h"

namespace fw {
namespace {

struct HeldButtons {
  std::mutex mutex;
  std::vector<HeldMouseButton> entries;  // guarded by mutex
};

// Never deleted, so code that runs during static destruction can still use it.
HeldButtons& registry() {
  static HeldButtons* held = new HeldButtons();  // lives until the process ends
  return *held;
}

}  // namespace

std::expected<void, std::string> post_mouse_button_event(std::uint8_t button, bool is_down, int click_count,
                                                         double x, double y) {
  const std::int32_t status = framewell_external_action_session_mouse(button, is_down ? 1 : 0, click_count, x, y);
  if (status == -103) return std::unexpected(std::string("could not create a CGEventSource"));
  if (status != 0) return std::unexpected(std::string("could not create a mouse button event"));
  // Reached only after a successful post, so a failed press leaves no entry and a failed release
  // keeps the old one.
  track_held_mouse_button(button, is_down, x, y);
  return {};
}

void track_held_mouse_button(std::uint8_t button, bool is_down, double x, double y) {
  auto& held = registry();
  std::lock_guard lock(held.mutex);
  // Dropping first keeps at most one entry per button, with the point of its latest press.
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
    // Emptied before posting because the default post locks the same mutex again to update the
    // list, which would deadlock if it were still held.
    taken = std::exchange(held.entries, {});
  }
  int released = 0;
  for (const auto& entry : taken) {
    if (post(entry.button, false, 1, entry.x, entry.y)) ++released;
  }
  return released;
}

}  // namespace fw
