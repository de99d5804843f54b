// The XTest sink against a real X client: fw_paint_window logs what it receives from a take's click,
// typed text with a Return and a three-line scroll. Needs the rig's X server with openbox and the
// accessibility bus of its D-Bus session.
#include "driven_take/xtest_take_sink.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include "capture/test_client/painted_window.h"
#include "framewell_external_action.h"

namespace fw::driven_take {
namespace {

using nlohmann::json;
using test_client::Painted;

bool is(const json& e, const char* type) { return e.value("event", "") == type; }

TEST(XTestTakeSink, DrivesAFixtureWindow) {
  ::unsetenv("FRAMEWELL_DENY_PERMISSIONS");
  ASSERT_EQ(framewell_external_action_is_trusted(), 1) << "the rig's accessibility bus does not answer";
  Painted painted({"--title", "take target", "--color", "305060", "--geometry", "320x240+300+200"});
  ASSERT_EQ(framewell_driven_take_activate_app(painted.pid()), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The activation may take effect after the call has returned, so the front process is polled
  // every 20 ms for up to 20 s. The loop also ends on the deadline, hence the assertion after it.
  while (framewell_driven_take_frontmost_pid() != painted.pid() && std::chrono::steady_clock::now() < deadline) {
    ::usleep(20000);
  }
  ASSERT_EQ(framewell_driven_take_frontmost_pid(), painted.pid());

  // Stands in for the held-button record: each posted press adds one and each release takes one
  // away. A failed post returns before the count changes, and a complete click brings it back to
  // 0.
  int held = 0;
  XTestTakeSink sink(HeldButtonPorts{
      [&](std::uint8_t button, bool down, int count, double x, double y) -> std::expected<void, std::string> {
        if (framewell_external_action_session_mouse(button, down ? 1 : 0, count, x, y) != 0) {
          return std::unexpected(std::string("could not create a mouse button event"));
        }
        held += down ? 1 : -1;
        return {};
      },
      [](std::uint8_t, bool, double, double) {}, [&] { return held; }});
  // The window logs positions relative to itself, so a point 40 right of and 50 below its origin
  // must come back as x 40 and y 50.
  const double x = painted.x + 40, y = painted.y + 50;
  std::vector<DrivenTakeStep> steps;
  for (const auto& step : json::array({
           {{"action", "click"}, {"x", x}, {"y", y}, {"durationMs", 40}, {"dwellMs", 0}},
           {{"action", "type"}, {"text", "ab\n"}, {"dwellMs", 0}},
           {{"action", "scroll"}, {"scrollY", 3}, {"durationMs", 30}, {"dwellMs", 0}},
       })) {
    steps.push_back(*DrivenTakeStep::read_json(step));
  }
  const auto start = std::chrono::steady_clock::now();
  TakeClock clock;
  // Counts real milliseconds from just before the steps run.
  clock.elapsed_ms = [start] {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
  };
  const auto results = run_take_steps(steps, KeyboardTarget{"fw_paint_window", painted.pid()}, sink, clock);
  // The streamed text is evaluated only when the assertion fails, so error() is not called on a
  // successful result.
  ASSERT_TRUE(results) << results.error();
  EXPECT_EQ(results->size(), 3u);
  EXPECT_EQ(held, 0);

  const json press = painted.wait_event([](const json& e) { return is(e, "ButtonPress"); });
  ASSERT_FALSE(press.is_null());
  EXPECT_EQ(press["button"], 1);
  EXPECT_EQ(press["x"], 40);
  EXPECT_EQ(press["y"], 50);
  EXPECT_FALSE(painted.wait_event([](const json& e) { return is(e, "ButtonRelease") && e["button"] == 1; }).is_null());
  // The newline in "ab\n" must arrive as a Return key. The same predicate serves all three passes,
  // so the loop relies on wait_event handing out a later event each time, and thereby checks the
  // order of the keys too.
  for (const unsigned long keysym : {XK_a, XK_b, XK_Return}) {
    const json key = painted.wait_event([](const json& e) { return is(e, "KeyPress"); });
    ASSERT_FALSE(key.is_null()) << keysym;
    EXPECT_EQ(key["keysym"], keysym);
  }
  for (int click = 0; click < 3; ++click) {
    // Accepts any button but the click's rather than asking for 5, so a scroll in the wrong
    // direction, seen as button 4, fails the comparison below instead of passing unnoticed. A
    // scrollY of 3 must give three such presses.
    const json wheel = painted.wait_event([](const json& e) { return is(e, "ButtonPress") && e["button"] != 1; });
    ASSERT_FALSE(wheel.is_null()) << click;
    EXPECT_EQ(wheel["button"], 5);
  }
}

}  // namespace
}  // namespace fw::driven_take
