// The physical-gesture guard over fake raw events: XTEST input is not the user's (unless the test
// switch counts it), Return and Space count wherever the pointer is, the left button only over the
// focused preview, and nothing counts while another window has the focus.
#include "external_action/human_input.h"

#include <X11/X.h>
#include <gtest/gtest.h>

namespace fw::native::external_action {
namespace {

// One fake raw event, its fields in the order of the parameters of PhysicalInput::raw, so a case
// can be replayed without an X server.
struct Event {
  RawInput type;
  int button;
  GestureKey key;
  bool xtest;
};

TEST(HumanGesture, RawEventsAndFocusDecideTheGesture) {
  const Event left_down{RawInput::PointerDown, 1, GestureKey::Other, false};
  const Event left_up{RawInput::PointerUp, 1, GestureKey::Other, false};
  const Event right_down{RawInput::PointerDown, 3, GestureKey::Other, false};
  const Event return_down{RawInput::KeyDown, 36, GestureKey::Return, false};
  const Event space_down{RawInput::KeyDown, 65, GestureKey::Space, false};
  const Event space_up{RawInput::KeyUp, 65, GestureKey::Space, false};
  const Event other_key{RawInput::KeyDown, 38, GestureKey::Other, false};
  // These two differ from left_down and return_down only in the xtest field, so a different answer
  // can come only from the source device.
  const Event posted_left{RawInput::PointerDown, 1, GestureKey::Other, true};
  const Event posted_return{RawInput::KeyDown, 36, GestureKey::Return, true};
  struct Case {
    const char* name;
    std::vector<Event> events;
    GestureFacts facts;
    bool count_xtest;
    int answer;
  };
  // The braces fill preview_focused, then pointer_inside. `elsewhere` keeps the pointer inside
  // while the focus is gone, so its cases fail if the guard looks at the pointer alone.
  const GestureFacts inside{true, true}, outside{true, false}, elsewhere{false, true};
  const std::vector<Case> cases = {
      {"left button over the preview", {left_down}, inside, false, 1},
      {"left button outside the preview", {left_down}, outside, false, 0},
      {"left button released", {left_down, left_up}, inside, false, 0},
      {"right button", {right_down}, inside, false, 0},
      {"Return anywhere", {return_down}, outside, false, 1},
      {"Space anywhere", {space_down}, outside, false, 1},
      {"Space released", {space_down, space_up}, outside, false, 0},
      {"another key", {other_key}, inside, false, 0},
      {"posted left button", {posted_left}, inside, false, 0},
      {"posted Return", {posted_return}, inside, false, 0},
      {"posted Return, counted by the test switch", {posted_return}, inside, true, 1},
      {"Return while another window is focused", {return_down}, elsewhere, false, 0},
      {"left button while another window is focused", {left_down}, elsewhere, false, 0},
  };
  for (const Case& c : cases) {
    // Each case needs its own object: held keys are remembered in it, and a case that ends with
    // Return down would otherwise answer 1 for the next one.
    PhysicalInput input(c.count_xtest);
    // The answer is asked for only after the last event, so {space_down, space_up} shows that the
    // release clears what the press had set.
    for (const Event& e : c.events) input.raw(e.type, e.button, e.key, e.xtest);
    EXPECT_EQ(gesture_answer(c.facts, input), c.answer) << c.name;
  }
}

// X numbers the middle button 2 and the right one 3, while the answer gives right 2 and middle 4,
// so the two are crossed here. All three together make 1 + 2 + 4 = 7.
TEST(HumanGesture, ButtonsMapLeftRightMiddle) {
  EXPECT_EQ(handoff_buttons(0), 0);
  EXPECT_EQ(handoff_buttons(Button1Mask), 1);
  EXPECT_EQ(handoff_buttons(Button3Mask), 2);
  EXPECT_EQ(handoff_buttons(Button2Mask), 4);
  EXPECT_EQ(handoff_buttons(Button1Mask | Button2Mask | Button3Mask), 7);
}

}  // namespace
}  // namespace fw::native::external_action
