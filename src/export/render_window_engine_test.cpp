// The render window engine over a fake window layer and its virtual clock, a fake window stream that
// paints the readiness band of the frame the page shows, an injected lock state and a scripted
// encoder thread: complete exports and their lines, metrics and completion event; retries, pauses,
// cancels and supersedes with what each leaves of the encoder and its file; the frame step's
// mapping, times and probe; and the environment the engine reads.
#include "export/render_window_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "export/browser_render_task.h"
#include "export/composition_session.h"
#include "export/readiness_probe.h"
#include "export/render_failure.h"
#include "export/render_engine_test_support.h"
#include "export/render_frame_capture.h"
#include "export/render_metrics.h"
#include "export/render_progress.h"
#include "export/render_session.h"

namespace fw::exports {
namespace {

using namespace std::chrono_literals;
using testing::FakeEncoder;
using testing::FakeRenderWindows;
using testing::FakeStreamCapture;
namespace fs = std::filesystem;

constexpr std::uint32_t W = 64, H = 32, P = 18;

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++found;
  return found;
}

class RenderEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    set_render_cancel_flag(false);
    session = advance_render_session();
    start_render_progress(0);
    clear_last_native_render_metrics();
    output = fs::temp_directory_path() / fmt::format("fw-engine-{}-{}.mp4", ::getpid(), session);
    std::ofstream(output) << "partial";
    replace_composition_encoder_sender(encoder.start());
    CompositionSessionRecord record;
    record.output_path = output.string();
    replace_composition_session(record);
    capture.picture_height = H;

    context.windows.host = &windows;
    context.windows.session_locked_now = [this] { return locked; };
    context.windows.screen_locked = [this] { return locked; };
    context.capture = &capture;
    context.environment = [this](const char* name) -> std::optional<std::string> {
      if (auto found = env.find(name); found != env.end()) return found->second;
      return std::nullopt;
    };
    context.disk_space_suffix = [] { return std::string(" Available disk space in /videos is 1.5 GB."); };
    context.begin_export_activity = [this] {
      ++activity_begins;
      return static_cast<void*>(this);
    };
    context.end_export_activity = [this](void*) { ++activity_ends; };
    context.encoder_reply_limit = 2s;
  }
  void TearDown() override {
    EXPECT_EQ(activity_ends, activity_begins);  // held from the start to every way out
    replace_composition_encoder_sender(std::nullopt);
    replace_composition_session(std::nullopt);  // the tests after these find no session
    encoder.join();
    fs::remove(output);
  }

  BrowserRenderJob job(std::uint32_t frames) const {
    BrowserRenderJob j;
    j.session = session;
    j.width = j.viewport_width = W;
    j.height = j.viewport_height = H;
    j.probe_rows_logical = j.probe_rows_encoded = P;
    j.duration_frames = frames;
    j.fps = 30;
    j.source_fps = 30;
    j.source_frame_count = std::max<std::uint32_t>(frames, 1);
    j.output_path = output.string();
    return j;
  }
  std::expected<void, std::string> run(const BrowserRenderJob& j) {
    ::testing::internal::CaptureStdout();
    auto outcome = render_window_engine(j, context);
    out = ::testing::internal::GetCapturedStdout();
    return outcome;
  }
  // The set-frame requests the page received, in order.
  std::vector<std::uint64_t> set_frames() const {
    std::vector<std::uint64_t> frames;
    for (const auto& step : windows.steps)
      if (step.starts_with("set frame ") && step != "set frame 999999") frames.push_back(std::stoull(step.substr(10)));
    return frames;
  }

  std::uint64_t session = 0;
  fs::path output;
  FakeRenderWindows windows;
  FakeStreamCapture capture{windows};
  FakeEncoder encoder;
  RenderEngineContext context;
  std::map<std::string, std::string> env;
  bool locked = false;
  int activity_begins = 0, activity_ends = 0;
  std::string out;
};

// Guards the whole road of a plain export: every frame handed over once with its time and cropped
// size, the page stepped once per frame (pre-dispatch included), the lines, the metrics, the record
// and the completion event.
TEST_F(RenderEngine, RendersEveryFrameAndCompletes) {
  std::vector<std::string> events;
  ExportHost host;
  host.emit_to_all = [&](std::string_view name, json::OrderedValue payload) {
    events.push_back(std::string(name) + " " + payload.dump());
  };
  ::testing::internal::CaptureStdout();
  browser_render_task(job(3), context, &host);
  out = ::testing::internal::GetCapturedStdout();
  encoder.join();
  EXPECT_EQ(encoder.frame_times, (std::vector<std::uint64_t>{0, 33, 66}));
  EXPECT_EQ(encoder.frame_sizes, (std::vector<std::size_t>(3, std::size_t{W} * H * 4)));
  EXPECT_EQ(encoder.finishes, 1);
  // Frame 0 with its two warm-up passes, then each later frame once, asked for by the pre-dispatch.
  EXPECT_EQ(set_frames(), (std::vector<std::uint64_t>{0, 0, 0, 1, 2}));
  for (const char* line :
       {"🚀 Creating WKWebView snapshot render window (native-quality)...\n", "🫥 True headless mode enabled (WKWebView snapshots)\n",
        "📸 Rendering 3 frames at 64x32 (source frame 0..3 @ 30fps)\n", "✅ First frame captured successfully\n",
        "✅ All frames captured, finishing encode...\n", "✅ Browser rendering completed successfully\n",
        "📊 Render perf summary (3 frames): eval "}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  }
  const BrowserRenderProgress p = render_progress();
  EXPECT_EQ(std::tie(p.active, p.stage, p.current_frame), std::make_tuple(false, std::string("complete"), 3u));
  const auto metrics = last_native_render_metrics();
  ASSERT_TRUE(metrics);
  EXPECT_EQ(std::tie(metrics->session, metrics->renderer_variant, metrics->frames, metrics->samples),
            std::make_tuple(session, std::string("native-quality"), 3u, 3u));
  EXPECT_TRUE(fs::exists(output));
  EXPECT_FALSE(windows.open.contains("render-window"));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], fmt::format("browser-render-complete {{\"sessionId\":{},\"stage\":\"complete\",\"currentFrame\":3,"
                                   "\"totalFrames\":0,\"error\":null}}",
                                   session));
}

// A window whose stream has not started yet takes the stream's first frame (composed after the
// ready signal) at once; one with a stream waits for a fresh frame; later frames take the first
// frame after the counter.
TEST_F(RenderEngine, FirstCaptureOfAWindowWaitsOnlyWhenItsStreamRanBefore) {
  struct Case {
    std::uint64_t counter;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {0, {"after 0", "after 1", "after 2"}},
      {7, {"fresh 250", "after 7", "after 8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counter);
    TearDown();
    windows = FakeRenderWindows{};
    encoder.~FakeEncoder();
    new (&encoder) FakeEncoder();
    SetUp();
    capture.calls.clear();
    capture.counter = c.counter;
    ASSERT_TRUE(run(job(3)));
    encoder.join();
    EXPECT_EQ(capture.calls, c.calls);
    EXPECT_EQ(encoder.frame_times, (std::vector<std::uint64_t>{0, 33, 66}));
  }
}

TEST_F(RenderEngine, NoFramesStillFinishes) {
  ASSERT_TRUE(run(job(0)));
  encoder.join();
  EXPECT_EQ(encoder.finishes, 1);
  EXPECT_TRUE(encoder.frame_times.empty());
  EXPECT_NE(windows.steps.front().find("create render-window"), std::string::npos);
  EXPECT_FALSE(last_native_render_metrics());
  EXPECT_EQ(render_progress().stage, "complete");
  EXPECT_EQ(render_progress().current_frame, 0u);
}

// Guards the retry rules: attempts counted per frame (capture failures, refused and lost encoder
// replies alike), the rewind window, the end after the retries with the disk suffix, and a failed
// end that ends the encoder thread and removes the partial file.
TEST_F(RenderEngine, RetriesAFrameUpToTheSettingThenFails) {
  struct Case {
    const char* what;
    std::optional<std::string> retries;
    int capture_failures;                    // at frame 2
    std::vector<FakeEncoder::Answer> script;  // replies from frame 0 on
    std::string error;                        // empty: completes
    std::string lines;                        // the attempt counts shown
    std::string other_error = "";             // also right: the same end seen at another step
  };
  using A = FakeEncoder::Answer;
  const std::string suffix = " Available disk space in /videos is 1.5 GB.";
  const Case cases[] = {
      {"three failures, then success", std::nullopt, 3, {}, "", "1/3 2/3 3/3"},
      {"a fourth failure", std::nullopt, 4, {},
       "Frame 2 failed after 3 retry attempt(s): Frame 2 snapshot failed: SCStream snapshot failed" + suffix,
       "1/3 2/3 3/3"},
      {"no retries", "0", 1, {},
       "Frame 2 failed after 0 retry attempt(s): Frame 2 snapshot failed: SCStream snapshot (after counter) failed" + suffix,
       ""},
      {"a refused frame is sent again", std::nullopt, 0, {A::Ok, A::Error}, "", "1/3"},
      {"a lost reply", std::nullopt, 0, {A::Ok, A::Drop}, "", "1/3"},
      // The thread that ended closes the pending reply; the resend then finds the channel closed,
      // or, when the thread's end comes just after the resend went in, its reply never comes.
      {"a dead encoder thread", "1", 0, {A::Ok, A::Exit},
       "Frame 1 failed after 1 retry attempt(s): Failed to send frame to encoder" + suffix, "1/1",
       "Frame 1 failed after 1 retry attempt(s): Failed to receive response for frame 1" + suffix},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    activity_begins = activity_ends = 0;
    windows = FakeRenderWindows{};
    encoder.~FakeEncoder();
    new (&encoder) FakeEncoder();
    encoder.script.assign(c.script.begin(), c.script.end());
    env.clear();
    if (c.retries) env["FRAMEWELL_RENDER_FRAME_RETRIES"] = *c.retries;
    env["FRAMEWELL_RENDER_RETRY_REWIND_FRAMES"] = "0";  // one frame replayed
    SetUp();
    windows.on_step = [&, armed = true](const std::string& step) mutable {
      if (armed && step == "set frame 2") {
        armed = false;
        capture.failures = c.capture_failures;
      }
    };
    auto outcome = run(job(4));
    std::string shown;
    for (auto at = out.find("retrying ("); at != std::string::npos; at = out.find("retrying (", at + 1))
      shown += (shown.empty() ? "" : " ") + out.substr(at + 10, out.find(')', at) - at - 10);
    EXPECT_EQ(shown, c.lines) << out;
    replace_composition_encoder_sender(std::nullopt);
    encoder.join();
    if (c.error.empty()) {
      ASSERT_TRUE(outcome) << outcome.error();
      EXPECT_EQ(encoder.finishes, 1);
      EXPECT_TRUE(fs::exists(output));
      // Each frame reaches the writer at its own time; a resent one keeps it.
      auto times = encoder.frame_times;
      times.erase(std::unique(times.begin(), times.end()), times.end());
      EXPECT_EQ(times, (std::vector<std::uint64_t>{0, 33, 66, 100}));
      EXPECT_NE(out.find("⚠️ Frame "), std::string::npos);
      EXPECT_NE(out.find("Rewinding 1 frame(s)"), std::string::npos);
    } else {
      if (c.other_error.empty() || outcome.error() != c.other_error) {
        EXPECT_EQ(outcome.error(), c.error);
      }
      EXPECT_EQ(encoder.finishes, 0);
      EXPECT_TRUE(encoder.ended);                  // no writer thread lives on
      EXPECT_FALSE(fs::exists(output));            // no unplayable file stays
      EXPECT_FALSE(clone_composition_encoder_sender());
      EXPECT_FALSE(windows.open.contains("render-window"));
    }
  }
}

// Guards the pause: a minute of locked screen counts no attempt and the export resumes at the frame.
TEST_F(RenderEngine, ALockedMinuteCostsNoAttempts) {
  env["FRAMEWELL_RENDER_FRAME_RETRIES"] = "0";
  std::vector<std::string> stages;
  windows.on_step = [&, armed = true](const std::string& step) mutable {
    if (armed && step == "set frame 2") {
      armed = false;
      locked = true;
      windows.later(60000, [&] {
        stages.push_back(render_progress().stage);
        locked = false;
      });
    }
  };
  const std::int64_t before = windows.now_ms;
  ASSERT_TRUE(run(job(4))) << out;
  EXPECT_GE(windows.now_ms - before, 60000);
  EXPECT_NE(out.find("[render] Pausing locked capture at output frame 2\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("⚠️ Frame"), std::string::npos);
  EXPECT_EQ(stages, std::vector<std::string>{"waiting-for-unlock"});
  EXPECT_EQ(render_progress().stage, "complete");
}

// Guards the ends that are not failures: a cancel finishes the file with the frames so far (also
// in the audio wait), a supersede leaves the newer export's encoder alone and removes its own file.
TEST_F(RenderEngine, CancelsAndSupersedesEndTheirEncoder) {
  // A cancel in the audio wait.
  BrowserRenderJob with_audio = job(2);
  with_audio.has_audio = true;
  windows.on_step = [&](const std::string& step) {
    if (step.starts_with("destroy render-window")) windows.later(1000, [] {
      set_render_cancel_flag(true);
      advance_render_session();
    });
  };
  EXPECT_EQ(run(with_audio).error(), "Render cancelled");
  EXPECT_NE(out.find("🎵 Waiting for audio render to complete...\n"), std::string::npos);
  encoder.join();
  EXPECT_EQ(encoder.finishes, 1);
  EXPECT_EQ(encoder.frame_times.size(), 2u);
  EXPECT_TRUE(fs::exists(output));
  EXPECT_FALSE(clone_composition_encoder_sender());
}

// Guards a page that ended with its web process: asked at a frame or in the audio wait, the export
// fails with the text at once, tries no other window, and leaves no file.
TEST_F(RenderEngine, ARequestedFailureEndsWithoutRetryAndRemovesTheFile) {
  for (const bool in_audio_wait : {false, true}) {
    SCOPED_TRACE(in_audio_wait ? "in the audio wait" : "at a frame");
    TearDown();
    activity_begins = activity_ends = 0;
    windows = FakeRenderWindows{};
    encoder.~FakeEncoder();
    new (&encoder) FakeEncoder();
    SetUp();
    BrowserRenderJob j = job(4);
    j.has_audio = in_audio_wait;
    windows.on_step = [&, armed = true](const std::string& step) mutable {
      const bool now = in_audio_wait ? step.starts_with("destroy render-window") : step == "set frame 2";
      if (armed && now) {
        armed = false;
        request_render_failure(session, "Export failed: the render window's web process crashed");
      }
    };
    EXPECT_EQ(run(j).error(), "Export failed: the render window's web process crashed");
    EXPECT_EQ(out.find("retrying"), std::string::npos) << out;
    EXPECT_EQ(std::count_if(windows.steps.begin(), windows.steps.end(),
                            [](const std::string& step) { return step.starts_with("create render-window"); }),
              1);
    replace_composition_encoder_sender(std::nullopt);
    encoder.join();
    EXPECT_EQ(encoder.finishes, 0);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(windows.open.contains("render-window"));
  }
  // Another session's request is not this export's.
  request_render_failure(session + 100, "Export failed: elsewhere");
  EXPECT_FALSE(render_failure(session));
}

TEST_F(RenderEngine, ASupersededExportLeavesNothingBehind) {
  FakeEncoder newer;
  const fs::path newer_output = output.string() + ".newer";
  windows.on_step = [&, armed = true](const std::string& step) mutable {
    if (!armed || step != "set frame 2") return;
    armed = false;
    // What a newer start does: a new session with its own encoder, file and window.
    advance_render_session();
    replace_composition_encoder_sender(newer.start());
    CompositionSessionRecord record;
    record.output_path = newer_output.string();
    replace_composition_session(record);
  };
  const auto outcome = run(job(5));
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error() == "Render superseded" || outcome.error() == "Render cancelled") << outcome.error();
  encoder.join();
  EXPECT_TRUE(encoder.ended);
  EXPECT_EQ(encoder.finishes, 0);
  EXPECT_FALSE(fs::exists(output));
  EXPECT_TRUE(clone_composition_encoder_sender());  // the newer export's, untouched
  EXPECT_FALSE(windows.open.contains("render-window"));
  ::testing::internal::CaptureStdout();
  record_render_outcome(session, outcome);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                fmt::format("[render] Ignoring stale browser result for superseded session {}: ", session)),
            std::string::npos);
  replace_composition_encoder_sender(std::nullopt);
  newer.join();
}

// Guards the newer export's window: an older export whose step fails once a newer one has taken
// "render-window" (its own window closed under it) ends as superseded and leaves that window open.
TEST_F(RenderEngine, ASupersededExportsFailureLeavesTheNewerWindowOpen) {
  FakeEncoder newer;
  std::uint64_t newer_session = 0;
  windows.on_step = [&, armed = true](const std::string& step) mutable {
    if (!armed || step != "set frame 2") return;
    armed = false;
    newer_session = advance_render_session();
    replace_composition_encoder_sender(newer.start());
    RenderWindowSpec spec;
    spec.label = "render-window";
    spec.url = fmt::format("render.html?frame=0&renderSession={}", newer_session);
    ASSERT_TRUE(windows.create_window(spec));
    windows.evaluate_error = "window 'render-window' is not open";  // the older page's step fails
  };
  const auto outcome = run(job(5));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Render superseded") << out;
  EXPECT_TRUE(windows.open.contains("render-window")) << out;
  EXPECT_EQ(out.find("🧹 Closing render-window before native-quality frame retry"), std::string::npos) << out;
  EXPECT_EQ(out.find("⚠️ Frame 2 failed"), std::string::npos) << out;
  encoder.join();
  EXPECT_TRUE(encoder.ended);
  EXPECT_TRUE(clone_composition_encoder_sender());  // the newer export's, untouched
  replace_composition_encoder_sender(std::nullopt);
  newer.join();
}

// Guards a newer export of the same file name: the older one neither finishes nor removes it.
TEST_F(RenderEngine, ASupersededExportLeavesANewerExportsFileOfTheSameName) {
  FakeEncoder newer;
  windows.on_step = [&, armed = true](const std::string& step) mutable {
    if (!armed || step != "set frame 2") return;
    armed = false;
    advance_render_session();
    replace_composition_encoder_sender(newer.start());
    CompositionSessionRecord record;
    record.output_path = output.string();
    replace_composition_session(record);
  };
  ASSERT_FALSE(run(job(5)));
  encoder.join();
  EXPECT_TRUE(encoder.ended);
  EXPECT_EQ(encoder.finishes, 0);
  EXPECT_TRUE(fs::exists(output));
  replace_composition_encoder_sender(std::nullopt);
  newer.join();
}

TEST_F(RenderEngine, PrintsProgressEveryThirtiethFrame) {
  ASSERT_TRUE(run(job(31)));
  EXPECT_EQ(count_of(out, "📹 Captured "), 1u);
  EXPECT_NE(out.find("📹 Captured 30/31 frames\n   ⏱️ avg/frame ms | eval:"), std::string::npos) << out;
}

TEST_F(RenderEngine, TheAudioWaitGivesUpAfterItsBound) {
  BrowserRenderJob with_audio = job(1);
  with_audio.has_audio = true;
  ASSERT_TRUE(run(with_audio));
  EXPECT_NE(out.find("⚠️ Timed out waiting for audio render completion after 30000ms. Finalizing anyway.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(render_audio_wait_limit_ms(600, 30), 40000u);  // 20 s at 30 fps
  EXPECT_EQ(render_audio_wait_limit_ms(150, 30), 30000u);  // 5 s
  EXPECT_EQ(render_audio_wait_limit_ms(60, 0), 120000u);   // a rate of 0 counts as 1
}

// Guards the probe check: a stream that keeps showing the previous frame fails the frame after
// 1 + 17 captures (1 + 119 for the first frame in a window) with the mismatch text.
TEST_F(RenderEngine, AStaleBandFailsAfterItsRecaptures) {
  env["FRAMEWELL_RENDER_FRAME_RETRIES"] = "0";
  windows.on_step = [&, armed = true](const std::string& step) mutable {
    if (armed && step == "set frame 2") {
      armed = false;
      capture.stale = true;
      capture.captures = 0;
    }
  };
  const auto outcome = run(job(4));
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with("Frame 2 failed after 0 retry attempt(s): Frame 2 snapshot failed: readiness "
                                          "probe mismatch: expected source frame 2, decoded Some(1)"))
      << outcome.error();
  EXPECT_EQ(capture.captures, 18);
}

// Guards the step of one frame on its own: the last frame dispatches nothing, a missing encoder
// fails after the capture, and the first frame in a window captures up to 1 + 119 times.
TEST_F(RenderEngine, OneFrameStep) {
  RenderWindowRequest request;
  request.session = session;
  request.viewport_width = W;
  request.viewport_height = H;
  request.probe_rows = P;
  request.fps = request.source_fps = 30;
  request.source_count = 10;
  ::testing::internal::CaptureStdout();
  auto window = retry_render_window(context.windows, request);
  ASSERT_TRUE(window);
  FrameCaptureStep step;
  step.frame_count = 3;
  step.fps = step.source_fps = 30;
  step.source_count = 10;
  step.width = W;
  step.height = H;
  step.probe_rows = P;
  step.session = session;
  step.window = *window;
  const FrameCaptureContext frames{&context.windows, &capture};

  step.index = 2;
  auto last = render_frame_capture(frames, step);
  ASSERT_TRUE(last) << last.error();
  EXPECT_FALSE(last->next_dispatched);
  EXPECT_EQ(set_frames(), (std::vector<std::uint64_t>{2}));

  step.index = 1;
  replace_composition_encoder_sender(std::nullopt);
  capture.captures = 0;
  EXPECT_EQ(render_frame_capture(frames, step).error(), "Encoder not initialized");
  EXPECT_EQ(capture.captures, 1);

  step.fresh_window = true;
  capture.stale = true;
  capture.captures = 0;
  const auto stale = render_frame_capture(frames, step);
  (void)::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().starts_with("Frame 1 snapshot failed: readiness probe mismatch: expected source frame 1, "
                                        "decoded Some(0)"))
      << stale.error();
  EXPECT_EQ(capture.captures, 120);
}

TEST(RenderFrameMapping, SourceFramesAndTimes) {
  struct Case {
    std::uint64_t i;
    std::uint32_t fps, sfps;
    std::uint64_t start, count, source;
  };
  const Case cases[] = {
      {0, 30, 60, 10, 100, 10}, {1, 30, 60, 10, 100, 12}, {2, 30, 60, 10, 100, 14},
      {1, 30, 25, 10, 100, 11}, {15, 30, 30, 90, 100, 99}, {0, 60, 60, 10, 100, 10},
  };
  for (const Case& c : cases)
    EXPECT_EQ(render_source_frame(c.i, c.fps, c.sfps, c.start, c.count), c.source) << c.i << " @ " << c.sfps;
  EXPECT_EQ(render_output_time_ms(3, 30), 100);
  EXPECT_EQ(render_output_time_ms(1, 30), 33);
  EXPECT_EQ(render_output_time_ms(7, 0), 7000);
}

TEST(RenderEngineSettings, ReadsTheEnvironment) {
  struct Case {
    std::optional<std::string> retries, rewind, debug;
    std::uint64_t want_retries, want_rewind;
    bool want_debug;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, 3, 6, false},
      {"0", "0", "TRUE", 0, 1, true},
      {"+4", "+4", "Yes", 4, 4, true},
      {"-4", "-4", " 1", 3, 6, false},
      {"4x", "4x", "on ", 3, 6, false},
      {"", "", "1", 3, 6, true},
      {"99999999999999999999", "7", "no", 3, 7, false},
  };
  for (const Case& c : cases) {
    const auto settings = read_render_engine_settings([&c](const char* name) -> std::optional<std::string> {
      const std::string n = name;
      if (n == "FRAMEWELL_RENDER_FRAME_RETRIES") return c.retries;
      if (n == "FRAMEWELL_RENDER_RETRY_REWIND_FRAMES") return c.rewind;
      if (n == "FRAMEWELL_RENDER_DEBUG" || n == "FRAMEWELL_RENDER_DEVTOOLS") return c.debug;
      return std::nullopt;
    });
    EXPECT_EQ(settings.retries, c.want_retries) << c.retries.value_or("unset");
    EXPECT_EQ(settings.rewind, c.want_rewind) << c.rewind.value_or("unset");
    EXPECT_EQ(settings.debug, c.want_debug) << c.debug.value_or("unset");
    EXPECT_EQ(settings.devtools, c.want_debug);
  }
}

}  // namespace
}  // namespace fw::exports

namespace fw::exports {
namespace {

// Parallel windows take shares within one frame of each other, each at least a key-frame interval
// (fps frames) long, covering every frame once.
TEST(RenderSegments, EvenSharesOfAtLeastOneKeyFrameIntervalCoveringEveryFrame) {
  struct Case {
    std::uint64_t frames;
    std::uint32_t windows, fps;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
  };
  const Case cases[] = {
      {327, 3, 30, {{0, 109}, {109, 218}, {218, 327}}},
      {327, 6, 30, {{0, 55}, {55, 110}, {110, 165}, {165, 219}, {219, 273}, {273, 327}}},
      {300, 8, 30, {{0, 38}, {38, 76}, {76, 114}, {114, 152}, {152, 189}, {189, 226}, {226, 263}, {263, 300}}},
      {90, 3, 30, {{0, 30}, {30, 60}, {60, 90}}},
      {89, 3, 30, {{0, 45}, {45, 89}}},
      {20, 4, 30, {{0, 20}}},
      {10, 2, 0, {{0, 5}, {5, 10}}},
      {0, 4, 30, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
    for (const RenderSegment& s : split_render_segments(c.frames, c.windows, c.fps)) got.emplace_back(s.begin, s.end);
    EXPECT_EQ(got, c.expected) << c.frames << " frames in " << c.windows << " windows at " << c.fps;
  }
}

}  // namespace
}  // namespace fw::exports
