// Click edges written into the running recording's pointer samples.
#include "driven_take/xtest_take_sink.h"

#include <gtest/gtest.h>

#include "permissions/click_tap_flags.h"
#include "recording/session_state.h"

namespace fw::driven_take {
namespace {

std::vector<recording::CursorPosition> samples() {
  // Returns a copy made inside the slot's callback, so the checks can run after the recording has
  // been reset.
  return recording::session_slot()->with([](std::optional<recording::ActiveRecording>& take) {
    return take ? take->cursor_positions : std::vector<recording::CursorPosition>{};
  });
}

TEST(TakeClickSamples, RelativeToTheCaptureAndStrictlyIncreasing) {
  record_take_click_event(true, 1, 2);  // no recording: nothing
  recording::ActiveRecording take;
  take.started_at = recording::MonotonicInstant::now();
  take.capture_space = recording::CaptureSpace{100, 50, 800, 600};
  // The seeded sample lies 1,000,000 ms after a start that is only just now, so both edges arrive
  // "earlier" and are moved to 1,000,001 and 1,000,002. That makes the expected times independent
  // of how fast the test runs.
  take.cursor_positions = {{0, 0, 1'000'000, "position", {}}};
  recording::session_slot()->store(std::move(take));

  record_take_click_event(true, 130, 70);
  record_take_click_event(false, 130, 70);
  permissions::click_tap_running = true;
  record_take_click_event(true, 130, 70);  // the tap sees the buttons itself
  permissions::click_tap_running = false;
  const auto got = samples();
  // Empties the shared slot before the assertions, because a failing ASSERT returns at once and
  // would leave the recording behind for later tests.
  recording::session_slot()->with([](std::optional<recording::ActiveRecording>& t) { t.reset(); });

  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1], (recording::CursorPosition{30, 20, 1'000'001, "mouseDown", std::nullopt}));
  EXPECT_EQ(got[2], (recording::CursorPosition{30, 20, 1'000'002, "mouseUp", std::nullopt}));
}

}  // namespace
}  // namespace fw::driven_take
