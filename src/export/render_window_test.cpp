// The video export's render window over a fake window layer, a virtual clock and an injected lock
// state: the first window and the retry windows with their replay, the screen-lock pauses, the close
// check, the time-outs, the stops and failures; the source frame mapping; and the render task's outcome.
#include "export/render_window.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "export/browser_render_task.h"
#include "export/render_progress.h"
#include "export/render_session.h"
#include "export/render_window_test_support.h"

namespace fw::exports {
namespace {

using namespace std::chrono_literals;
using testing::FakeRenderWindows;

// Compares whole entries, so "destroy render-window" does not match "destroy render-window
// 4200001". The tests rely on this to tell a close by label alone from one limited to a single
// native window.
bool has(const std::vector<std::string>& steps, const std::string& step) {
  return std::find(steps.begin(), steps.end(), step) != steps.end();
}
// Counts occurrences that do not overlap, since each search resumes after the previous match.
// `part` must not be empty: the search would then find the same position forever.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++found;
  return found;
}

// Connects `retry_render_window` to a fake host through `context`. The host's calls and the
// crash-report hook append to one `steps` list, so a test can check their order, while `now_ms`
// shows how much virtual time the waits took. The lock state comes from `locked` and
// `locked_queries`, which a test may change midway through `on_step`.
class RenderWindowRetry : public ::testing::Test {
 protected:
  // The progress record, the cancel flag and the session counter live outside the fixture and
  // outlast a test, so each test starts by resetting them. Advancing the session last makes
  // `session` the current one, which `request` and `url` then carry.
  void SetUp() override {
    update_render_progress([](BrowserRenderProgress& p) {
      p = BrowserRenderProgress{};
      p.active = true;
      p.stage = "rendering";
    });
    set_render_cancel_flag(false);
    session = advance_render_session();
    use(windows);
  }
  // `context` keeps a pointer to `host` and the crash-report hook a reference, so the fake must
  // outlive every call made through `context`. Tests that build a fake per case call this again
  // before each retry.
  void use(FakeRenderWindows& host) {
    context.host = &host;
    // Notes the progress stage before answering, which lets a test see what was published at the
    // moment of each query. The countdown in `locked_queries` is used up first; after that
    // `locked` decides.
    context.session_locked_now = [this] {
      stages_at_queries.push_back(render_progress().stage);
      if (locked_queries > 0) {
        --locked_queries;
        return true;
      }
      return locked;
    };
    // Reads `locked` alone: it neither uses up `locked_queries` nor records a stage, so a test
    // that sets only the countdown never shows a lock through this function.
    context.screen_locked = [this] { return locked; };
    context.close_crash_report_windows = [&host] { host.steps.push_back("close crash reports"); };
  }
  RenderWindowRequest request(std::uint64_t resume, std::uint64_t rewind) const {
    RenderWindowRequest r;
    r.resume_frame = resume;
    r.rewind = rewind;
    r.session = session;
    r.viewport_width = 320;
    r.viewport_height = 240;
    r.fps = 30;
    r.source_fps = 60;  // source frame of k: 10 + 2k
    r.source_start = 10;
    r.source_count = 1000;
    return r;
  }
  // The address expected for a source frame. Its fps is the source rate of 60, not the export's
  // 30, and its height is the viewport's 240, although the window is created 258 high to hold the
  // 18-pixel probe row as well. The comparison is textual, so the order of the parameters matters.
  std::string url(std::uint64_t frame, bool debug = false) const {
    return fmt::format(
        "index.html?render=true&frame={}&width=320&height=240&fps=60&durationInFrames=1000&settle={}&renderSession={}"
        "&readyProbe=top-row&readyProbeHeight=18&readyProbePreFrames=0&readyProbePostFrames=0",
        frame, debug ? "balanced" : "fast", session);
  }
  // Keeps the replay steps in call order, so comparing the list checks the sequence and also that
  // no frame was skipped or repeated.
  std::vector<std::string> set_frames(const FakeRenderWindows& host) const {
    std::vector<std::string> found;
    for (const auto& step : host.steps)
      if (step.starts_with("set frame")) found.push_back(step);
    return found;
  }

  FakeRenderWindows windows;
  RenderWindowContext context;
  std::uint64_t session = 0;
  bool locked = false;
  int locked_queries = 0;  // the next queries that answer locked
  std::vector<std::string> stages_at_queries;
};

// Guards the first window and the retry windows: the page's frame, the replayed frames, the lines.
TEST_F(RenderWindowRetry, BuildsAtTheWarmStartAndReplaysUpToTheResumeFrame) {
  struct Case {
    std::uint64_t resume, rewind;
    std::uint64_t page_frame;
    std::vector<std::string> replayed;
    std::string warming;  // empty: none printed
  };
  // With resume 100 and rewind 6 the page opens at output frame 94, source 10 + 2 × 94 = 198.
  // Frames 95 to 99 are then replayed as 200 to 208, and 100 itself (210) is left to the caller. A
  // rewind of 1 leaves nothing between the two, and a rewind past the beginning starts at frame 0.
  const Case cases[] = {
      {0, 6, 10, {}, ""},
      {100, 6, 198, {"set frame 200", "set frame 202", "set frame 204", "set frame 206", "set frame 208"},
       "↩️ Warming retry window from output frame 94 to 100 before resuming\n"},
      {100, 1, 208, {}, "↩️ Warming retry window from output frame 99 to 100 before resuming\n"},
      {3, 10, 10, {"set frame 12", "set frame 14"}, "↩️ Warming retry window from output frame 0 to 3 before resuming\n"},
  };
  for (const Case& c : cases) {
    // A fresh fake per case restarts the clock, the step list and the native ids, so the same id
    // and times can be expected in each row.
    FakeRenderWindows host;
    use(host);
    ::testing::internal::CaptureStdout();
    auto window = retry_render_window(context, request(c.resume, c.rewind));
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(window) << window.error();
    EXPECT_EQ(window->native, FwWindowRef{0x4200001});
    const std::vector<std::string> first_steps(host.steps.begin(), host.steps.begin() + 4);
    EXPECT_EQ(first_steps, (std::vector<std::string>{
                               "close crash reports",
                               "create render-window 'Render Window' 320x258 debug false " + url(c.page_frame),
                               "prepare render-window debug false", "place render-window"}))
        << c.resume;
    EXPECT_EQ(set_frames(host), c.replayed) << c.resume;
    EXPECT_EQ(out, fmt::format("🌐 Window URL: {}\n⏳ Waiting for render window at source frame {}...\n✅ Window "
                               "loaded and ready\n{}",
                               url(c.page_frame), c.page_frame, c.warming));
    // The first paint after 40 ms in 10 ms polls, each replayed frame 20 ms in 1 ms polls.
    EXPECT_EQ(host.now_ms, 40 + 20 * static_cast<std::int64_t>(c.replayed.size())) << c.resume;
    EXPECT_TRUE(host.open.contains("render-window"));
  }
}

// Guards the pause at the start: one pause line, "waiting-for-unlock" while locked, then the
// resume line, "rendering" and the window.
TEST_F(RenderWindowRetry, WaitsForTheUnlockBeforeBuilding) {
  // Three locked answers take four queries. The first still sees "rendering", because the stage
  // changes only once a lock is found; the fourth finds the screen unlocked and ends the pause.
  locked_queries = 3;
  ::testing::internal::CaptureStdout();
  auto window = retry_render_window(context, request(0, 6));
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(window) << window.error();
  EXPECT_EQ(stages_at_queries,
            (std::vector<std::string>{"rendering", "waiting-for-unlock", "waiting-for-unlock", "waiting-for-unlock"}));
  EXPECT_EQ(render_progress().stage, "rendering");
  EXPECT_TRUE(out.starts_with("[render] Screen locked; pausing capture until unlock\n"
                              "[render] Screen unlocked; resuming at the same output frame\n🌐 Window URL: "))
      << out;
  EXPECT_EQ(count_of(out, "Screen locked"), 1u);
  // Three pauses of 250 ms, one after each locked answer, then the 40 ms of the first paint: 790
  // ms.
  EXPECT_EQ(windows.now_ms, 3 * 250 + 40);
}

// Guards a lock during the replay: the window closed for "screen lock during warm-up", the pause
// until the unlock, and a new window built from the warm start again.
TEST_F(RenderWindowRetry, LockDuringTheReplayClosesAndStartsOver) {
  // `next_native` is 0x4200002 only after the first window has taken 0x4200001 and before the
  // second is created. Without that condition the second window's replay, which passes source
  // frame 204 too, would lock again.
  windows.on_step = [this](const std::string& step) {
    if (step == "set frame 204" && windows.next_native == 0x4200002) locked = true;
  };
  context.session_locked_now = [this] {
    const bool was = locked;
    locked = false;  // unlocked after one pause
    return was;
  };
  ::testing::internal::CaptureStdout();
  auto window = retry_render_window(context, request(100, 6));
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(window) << window.error();
  EXPECT_EQ(window->native, FwWindowRef{0x4200002});
  EXPECT_NE(out.find("🧹 Closing render-window before screen lock during warm-up\n[render] Screen locked; pausing "
                     "capture until unlock\n[render] Screen unlocked; resuming at the same output frame\n"),
            std::string::npos)
      << out;
  // Finds the first "set frame 204", the one in the closed window; the rebuilt window logs the
  // same step later. The four steps after it show the page blanked and its view closed before the
  // window is destroyed, and the rebuild starting again with the crash-report hook.
  const auto lock_at = std::find(windows.steps.begin(), windows.steps.end(), "set frame 204");
  EXPECT_EQ(std::vector<std::string>(lock_at + 1, lock_at + 5),
            (std::vector<std::string>{"blank render-window", "close web view render-window", "destroy render-window",
                                      "close crash reports"}));
  EXPECT_EQ(std::count_if(windows.steps.begin(), windows.steps.end(),
                          [](const std::string& s) { return s.starts_with("create"); }),
            2);
  // The first window got through 200, 202 and 204 before the lock. The second replays all five
  // from the warm start instead of carrying on at 206.
  EXPECT_EQ(set_frames(windows).size(), 3u + 5u);
}

// Guards the close of a leftover window that stays registered: 80 checks 25 ms apart, then the error.
TEST_F(RenderWindowRetry, LeftoverWindowThatStaysFailsAfterEightyChecks) {
  windows.open.insert("render-window");
  // Far more than the 80 checks, so the window is still registered when they run out.
  windows.closes_until_gone = 1000;
  auto window = retry_render_window(context, request(0, 6));
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error(),
            "render-window was still registered after close while preparing native-quality render-window create");
  // Eighty checks have 79 gaps of 25 ms between them, 1975 ms; with the other 60 ms of the close
  // the clock stands at 2035.
  EXPECT_EQ(windows.now_ms, 60 + 79 * 25);
  EXPECT_TRUE(has(windows.steps, "destroy render-window"));
  EXPECT_FALSE(std::any_of(windows.steps.begin(), windows.steps.end(),
                           [](const std::string& s) { return s.starts_with("create"); }));
}

// Guards a page that never signals, in debug mode: the window shown and unplaced, 30 s of polls,
// the address and time-out lines (4294967295 for nothing ready), and the window destroyed.
TEST_F(RenderWindowRetry, PageThatNeverSignalsTimesOut) {
  windows.page = FakeRenderWindows::Page::Never;
  auto r = request(0, 6);
  r.debug = true;
  ::testing::internal::CaptureStdout();
  auto window = retry_render_window(context, r);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error(), "Timeout waiting for initial render-window load");
  EXPECT_EQ(windows.now_ms, 30000);
  // Step 0 is the crash-report hook, so creation is step 1. Debug also changes the address, from
  // settle=fast to settle=balanced.
  EXPECT_EQ(windows.steps[1], "create render-window 'Render Window' 320x258 debug true " + url(10, true));
  EXPECT_EQ(windows.steps[2], "prepare render-window debug true");
  EXPECT_FALSE(has(windows.steps, "place render-window"));
  EXPECT_NE(out.find("🔗 [render-window] current URL after create: " + url(10, true) + "\n"), std::string::npos);
  EXPECT_NE(out.find("⏱️ [render-window] timeout at initial render-window load while on " + url(10, true) +
                     "\n❌ Timeout waiting for initial render-window load (source 10). Last ready frame was "
                     "4294967295.\n"),
            std::string::npos)
      << out;
  // The id in this step shows that the destroy was limited to the window this call had created. A
  // window with the same label that belongs to a newer export would be left alone.
  EXPECT_TRUE(has(windows.steps, "destroy render-window 4200001"));
  EXPECT_TRUE(windows.open.empty());
}

// Guards the stops and failures: each answers its text, and a window built for it is gone.
TEST_F(RenderWindowRetry, StopsAndFailures) {
  struct Case {
    std::string what;
    std::uint64_t resume;
    std::function<void(FakeRenderWindows&)> arrange;
    std::string error;
    bool leftover_stays = false;
  };
  // A newer session reads "Render superseded" when found before any window is built, but "Render
  // cancelled" when it arrives during the load. The replay errors name output frames: 95 is the
  // first after warm start 94, not its source frame 200.
  const Case cases[] = {
      {"cancel first", 0, [](auto&) { set_render_cancel_flag(true); }, "Render cancelled"},
      {"newer session first", 0, [](auto&) { advance_render_session(); }, "Render superseded"},
      {"cancel during the load", 0,
       [](auto& w) {
         w.on_step = [](const std::string& s) {
           if (s == "place render-window") set_render_cancel_flag(true);
         };
       },
       "Render cancelled"},
      {"newer session during the load", 0,
       [](auto& w) {
         w.on_step = [](const std::string& s) {
           if (s == "place render-window") advance_render_session();
         };
       },
       "Render cancelled"},
      {"window creation", 0, [](auto& w) { w.create_error = "no display"; }, "Failed to create render window: no display"},
      {"presentation", 0, [](auto& w) { w.prepare_error = "timed out waiting for the main thread"; },
       "Failed to present render window: timed out waiting for the main thread"},
      {"replay script", 100, [](auto& w) { w.evaluate_error = "ReferenceError"; },
       "Failed to warm retry frame 95: ReferenceError"},
      {"replay frame never painted", 100, [](auto& w) { w.page = FakeRenderWindows::Page::Once; },
       "Timeout waiting for warm retry frame 95"},
      {"leftover that cannot be destroyed", 0,
       [](auto& w) {
         w.open.insert("render-window");
         w.destroy_error = "timed out waiting for the main thread";
       },
       "Could not close render-window before native-quality render-window create: timed out waiting for the main "
       "thread",
       true},
  };
  // Some rows set the cancel flag or advance the session, so both are renewed before every case;
  // otherwise a later row would stop for an earlier row's reason.
  for (const Case& c : cases) {
    set_render_cancel_flag(false);
    session = advance_render_session();
    FakeRenderWindows host;
    use(host);
    c.arrange(host);
    ::testing::internal::CaptureStdout();
    auto window = retry_render_window(context, request(c.resume, 6));
    (void)::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(window) << c.what;
    EXPECT_EQ(window.error(), c.error) << c.what;
    // No window may remain after a failure, except in the row where destroying the leftover itself
    // fails.
    EXPECT_EQ(host.open.empty(), !c.leftover_stays) << c.what;
  }
  set_render_cancel_flag(false);
}

// The source frame is start + k × source rate / output rate, rounded, then limited to count − 1.
// The limit applies after the start is added: 90 + 15 = 105 becomes 99 for a count of 100. The
// last row's product does not fit in 64 bits and must end at the limit instead of wrapping round
// to a small frame.
TEST(RenderSourceFrame, MapsOutputFramesToSourceFrames) {
  struct Case {
    std::uint64_t k;
    std::uint32_t fps, sfps;
    std::uint64_t start, count, source;
  };
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const Case cases[] = {
      {15, 30, 30, 90, 100, 99},  // limited to C − 1
      {1, 60, 30, 0, 100, 1},     // 0.5 rounds away from zero
      {3, 60, 30, 0, 100, 2},     // 1.5 too
      {1, 90, 30, 0, 100, 0},     // 0.33 rounds down
      {5, 0, 0, 0, 100, 5},       // rates of 0 count as 1
      {5, 30, 30, 0, 0, 0},       // no source frames
      {kMax, 1, 2, 7, kMax, kMax - 1},  // saturates
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render_source_frame(c.k, c.fps, c.sfps, c.start, c.count), c.source) << c.k << " " << c.fps;
  }
  EXPECT_EQ(warm_start_frame(100, 6), 94u);
  // A rewind longer than the frames before the resume point gives 0; a plain unsigned 5 − 6 would
  // wrap to a huge frame number.
  EXPECT_EQ(warm_start_frame(5, 6), 0u);
}

// An error reaches the progress record only if its session is still current and its text is not
// the superseded one. The second row has a current session and is ignored for its text; the third
// has an outdated session. In both, the stage and `active` stay as they were, so a late result
// cannot end a newer render.
TEST_F(RenderWindowRetry, OutcomeGoesToTheRecordOnlyWhenCurrent) {
  struct Case {
    std::string error;
    bool current;
    std::string stage;
    std::string line;
  };
  const Case cases[] = {
      {"Timeout waiting for initial render-window load", true, "error", "Browser rendering failed: "},
      {"Render superseded", true, "rendering", "[render] Ignoring stale browser result"},
      {"Render cancelled", false, "rendering", "[render] Ignoring stale browser result"},
  };
  for (const Case& c : cases) {
    // The first row leaves the record inactive and holding an error, so each case puts it back to
    // a running render.
    update_render_progress([](BrowserRenderProgress& p) {
      p.active = true;
      p.stage = "rendering";
      p.error.reset();
    });
    const std::uint64_t s = advance_render_session();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // `s - 1` is the session before the one just started, which makes the result stale.
    record_render_outcome(c.current ? s : s - 1, std::unexpected(c.error));
    // The two streams are joined, so the check on the line's start does not depend on which of
    // them carries it.
    const std::string out = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    const BrowserRenderProgress p = render_progress();
    EXPECT_EQ(p.stage, c.stage) << c.error;
    EXPECT_EQ(p.active, c.stage != "error") << c.error;
    if (c.stage == "error") {
      EXPECT_EQ(p.error, c.error);
    }
    EXPECT_TRUE(out.starts_with(c.line)) << out;
  }
}

}  // namespace
}  // namespace fw::exports
