// What the hand-off's physical-gesture guard knows of the user's own input: the left button, Return
// and Space held on physical devices, fed by XInput2 raw events. Input from XTEST devices (posted by
// any client, Framewell's own synthetic input included) is not the user's and is ignored; test-rig
// builds count it when FRAMEWELL_TEST_XTEST_IS_PHYSICAL=1, since every device of Xvfb is XTEST.
#pragma once

#include <atomic>

namespace fw::native::external_action {

enum class RawInput { PointerDown, PointerUp, KeyDown, KeyUp };
enum class GestureKey { Other, Return, Space };

class PhysicalInput {
 public:
  explicit PhysicalInput(bool count_xtest = false) : count_xtest_(count_xtest) {}
  // One raw event: `button` the X button number for button events, `key` the key's meaning for key
  // events; `from_xtest` when its source device is an XTEST device.
  void raw(RawInput type, int button, GestureKey key, bool from_xtest);
  bool left_down() const { return left_.load(); }
  bool return_down() const { return return_.load(); }
  bool space_down() const { return space_.load(); }

 private:
  bool count_xtest_;
  std::atomic<bool> left_{false}, return_{false}, space_{false};
};

// The guard's answer: our focused agent preview, with the left button held over it, or Return, or
// Space held.
struct GestureFacts {
  bool preview_focused = false;  // the focused top-level is this process's "Framewell agent" window
  bool pointer_inside = false;   // the pointer lies inside that window's frame
};
int gesture_answer(const GestureFacts& facts, const PhysicalInput& input);

// Buttons of a pointer state as the hand-off reports them: left 1, right 2, middle 4.
double handoff_buttons(unsigned int state);

}  // namespace fw::native::external_action
