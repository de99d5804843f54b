// The take's checks before recording, with fake machine ports: the focus poll, the order of the
// refusals, the early recording test and the input permissions.
#include "driven_take/take_preflight.h"

#include <gtest/gtest.h>

namespace fw::driven_take {
namespace {

// A machine whose only clock is the time passed to the fake sleep, so no test really waits. The
// ports capture this, so the machine must outlive them, and a field changed after ports() was
// called still takes effect.
struct FakeMachine {
  // Differs from the target's pid 77, so by default the target starts in the background.
  std::int32_t front = 50;
  std::int64_t front_after_ms = -1;  // the target comes to the front once this long was slept; -1 never
  std::uint64_t slept_ms = 0;
  std::vector<std::int32_t> activated;
  bool recording = false;
  bool trusted = true;
  bool tap_running = false;
  bool listen = true;
  std::optional<std::string> alert;
  double scale = 1.0;

  PreflightPorts ports() {
    PreflightPorts p;
    // One display whose scale is read at each call, which lets a setup function change it.
    p.sources.displays = [this] { return std::vector<capture::DisplayInfo>{{0, 0, 1280, 720, scale, 1, 1280, 720}}; };
    p.sources.windows = [] {
      capture::CaptureTarget w;
      w.id = 9;
      w.owner_pid = 77;
      w.app_name = "Editor";
      w.title = "Doc";
      w.is_window = true;
      w.bounds = CaptureArea{10, 20, 300, 200};
      return std::expected<std::vector<capture::CaptureTarget>, std::string>(std::vector{w});
    };
    // With no scale for the window itself, the display's scale decides the capture.
    p.sources.scales = [](const auto&) { return capture::WindowScales{}; };
    p.recording_held = [this] { return recording; };
    p.frontmost_pid = [this] {
      // 77 is the owner of the single window and the pid of kTarget. The cast avoids comparing
      // signed with unsigned values.
      if (front_after_ms >= 0 && static_cast<std::int64_t>(slept_ms) >= front_after_ms) return 77;
      return front;
    };
    // Records the request and reports success, but does not change who is in front; only the slept
    // time does that. A successful activation that never takes effect can thus be tested.
    p.activate_app = [this](std::int32_t pid) {
      activated.push_back(pid);
      return 0;
    };
    p.blocking_alert = [this](std::int32_t) { return alert; };
    p.accessibility_trusted = [this] { return trusted; };
    p.input_tap_running = [this] { return tap_running; };
    p.input_tap_unavailable = [] { return false; };
    p.listen_event_access = [this] { return listen; };
    p.sleep = [this](std::uint64_t ms) {
      slept_ms += ms;
    };
    return p;
  }
};

// Matches the app name and owner of window 9, so it also serves as the expected target of a full
// plan.
const KeyboardTarget kTarget{"Editor", 77};

TEST(TakeFocus, PollsUntilTheTargetIsInFront) {
  FakeMachine m;
  m.front = 77;
  EXPECT_TRUE(focus_keyboard_target(kTarget, m.ports()));
  EXPECT_TRUE(m.activated.empty());  // already in front: no activation, no wait
  EXPECT_EQ(m.slept_ms, 0u);

  FakeMachine later;
  later.front_after_ms = 150;
  EXPECT_TRUE(focus_keyboard_target(kTarget, later.ports()));
  EXPECT_EQ(later.activated, std::vector<std::int32_t>{77});
  // The polls look at 50, 100 and 150 ms and the third one matches; the settling wait then adds
  // 150, 300 ms in all.
  EXPECT_EQ(later.slept_ms, 3 * 50u + 150u);

  FakeMachine never;
  const auto refused = focus_keyboard_target(kTarget, never.ports());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Stopped keyboard input: Editor (pid 77) is not the foreground app (pid 50). Focus the intended app and "
            "retry; no input was sent to the other app.");
  // All 60 polls are used up, 3000 ms, and the settling wait is skipped because there was no
  // match.
  EXPECT_EQ(never.slept_ms, 60 * 50u);

  // The target is already in front, so the refusal can only come from the alert check.
  FakeMachine alerting;
  alerting.front = 77;
  alerting.alert = "alert text";
  EXPECT_EQ(focus_keyboard_target(kTarget, alerting.ports()).error(), "alert text");

  FakeMachine cancelled;
  // The flag is shared by the whole process, so it has to be cleared again below or later tests
  // would be cancelled too. EXPECT_EQ lets the test go on to that line even on a mismatch.
  TAKE_CANCEL_REQUESTED = true;
  EXPECT_EQ(focus_keyboard_target(kTarget, cancelled.ports()).error(), "The take was cancelled");
  TAKE_CANCEL_REQUESTED = false;
}

TEST(TakePlan, RefusesInOrderAndActivatesOnlyWhenAllowedTo) {
  // Passes every check on the default machine, since 1x capture is allowed, so a row that reuses
  // it fails only for what its setup changes.
  const std::string keys = R"({"steps":[{"action":"key","key":"return"}],"inputTargetId":9,"allowNonRetinaCapture":true})";
  // The activates column shows on which side of the focus step a refusal falls. A held recording
  // lock refuses before the app is touched, while missing accessibility is found only after
  // activation. The two rows with targetId 9 and a single wait activate nothing, because filming a
  // window does not need it in front.
  const struct {
    std::string args;
    void (*setup)(FakeMachine&);
    std::string error;  // empty: planned
    bool activates;
  } cases[] = {
      {"{}", nullptr, "invalid recording_run_take arguments: missing field `steps`", false},
      {R"({"steps":[]})", nullptr, "recording_run_take needs at least one step", false},
      {R"({"steps":[{"action":"hop"}]})", nullptr,
       "step 0 has unknown action 'hop'; expected move, click, rightClick, doubleClick, key, type, scroll or wait",
       false},
      {R"({"steps":[{"action":"type","text":"a"}],"area":[0,0,10,10]})", nullptr,
       "Keyboard steps require inputTargetId (or a window capture targetId) from recording_list_sources. "
       "Area/display captures must name the app window that should receive input; keyboard input is never sent "
       "to an unbound foreground app.",
       false},
      {R"({"steps":[{"action":"type","text":"a"}],"inputTargetId":8})", nullptr,
       "Keyboard inputTargetId 8 is no longer available; refresh recording_list_sources", false},
      {keys, [](FakeMachine& m) { m.recording = true; }, "Recording already in progress", false},
      {R"({"steps":[{"action":"wait"}],"targetId":9})", nullptr,
       "Refusing to film at 1x: window \"Doc\" at (10, 20) on display 0 is not on a Retina display. Move the "
       "window to a Retina (2x) display and derive fresh coordinates from its new bounds — or, if 1x capture is "
       "genuinely wanted, confirm with the user and pass allowNonRetinaCapture: true.",
       false},
      {R"({"steps":[{"action":"wait"}],"targetId":9})", [](FakeMachine& m) { m.scale = 2.0; }, "", false},
      {keys, [](FakeMachine& m) { m.trusted = false; },
       "Framewell cannot post input yet: grant Accessibility to it in System Settings > Privacy & Security > "
       "Accessibility, then run the take again. A driven take moves the real pointer, which is what that "
       "permission controls.",
       true},
      {keys, nullptr, "", true},
  };
  for (const auto& c : cases) {
    FakeMachine m;
    // The target starts behind and arrives at the first poll, so a take that reaches the focus
    // step has to activate it.
    m.front_after_ms = 50;
    if (c.setup) c.setup(m);
    const auto plan = plan_take(json::Value::parse(c.args), m.ports());
    EXPECT_EQ(plan ? std::string() : plan.error(), c.error) << c.args;
    EXPECT_EQ(!m.activated.empty(), c.activates) << c.args;
  }
}

TEST(TakePlan, KeepsTargetCaptureAndInputMonitoringWarning) {
  FakeMachine m;
  m.front = 77;
  m.listen = false;
  // There is no inputTargetId, so the recorded window 9 is also the one that receives the keys.
  const auto plan = plan_take(
      json::Value::parse(R"({"steps":[{"action":"type","text":"hi"}],"targetId":9,"allowNonRetinaCapture":true})"),
      m.ports());
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->keyboard_target, kTarget);
  EXPECT_EQ(plan->capture.label, "window \"Doc\" at (10, 20) on display 0");
  ASSERT_TRUE(plan->click_capture_warning);
  EXPECT_TRUE(plan->click_capture_warning->starts_with("Framewell does not have Input Monitoring"));
  // Listen access is still denied here; the running tap alone is enough to drop the warning.
  m.tap_running = true;
  EXPECT_FALSE(plan_take(json::Value::parse(R"({"steps":[{"action":"wait"}],"allowNonRetinaCapture":true})"),
                         m.ports())
                   ->click_capture_warning);
}

}  // namespace
}  // namespace fw::driven_take
