// The export state's commands through the real router: the render parameters record, metrics and
// performance reports, the progress poll, the page signals and the cancel.
#include "export/export_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "export/export_test_support.h"
#include "export/render_cancel.h"
#include "export/render_complete.h"
#include "export/render_metrics.h"
#include "export/render_progress.h"
#include "export/render_session.h"

namespace fw::exports {
namespace {

using testing::RouterRig;

// Records what the cancel asks of the windows, in order.
struct WindowLog {
  // What the host reports as the open windows; a test fills it before it cancels.
  std::vector<std::string> labels;
  std::vector<std::string> steps;

  // The callbacks hold a pointer to this log, not a copy, so labels changed after registration are
  // seen by the next command, and the log must stay in place while commands run. `render_windows`
  // stays unset, which keeps the still and video exports out of registration.
  ExportHost host() {
    ExportHost h;
    h.window_labels = [this] { return labels; };
    // A false answer plays a window that could not be blanked. The cancel test expects no destroy
    // step after it.
    h.blank_window = [this](const std::string& label) {
      steps.push_back("blank " + label);
      return label != "render-window-gone";
    };
    h.destroy_window = [this](const std::string& label) { steps.push_back("destroy " + label); };
    h.close_crash_report_windows = [this] { steps.push_back("close crash reports"); };
    return h;
  }
};

// Gives each test its own router and window log. The export state behind the commands is
// process-wide and outlives the fixture, so a test first puts the parts it checks into a known
// state.
class ExportCommands : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(register_commands(rig.router, windows.host())); }
  RouterRig rig;
  WindowLog windows;
};

// Has no braces, so that `with_five` can append further keys. The spaces inside the overlays text
// matter: the answer must return that text unchanged, not parsed and written again.
constexpr const char* kFiveKeys =
    R"("overlaysJson": "[ {\"a\":1} ]", "backgroundColor": "#000", "backgroundImage": "", "sourceWidth": 1920, "sourceHeight": 1080)";

// Adds the comma only when there is something to append: an empty `more` gives the five keys in
// braces, while `"bundlePath": 3` gives them followed by a comma and that key.
std::string with_five(const std::string& more) {
  return std::string("{") + kFiveKeys + (more.empty() ? "" : ", " + more) + "}";
}

// Each set either stores its record whole or is refused and keeps the one stored before.
TEST_F(ExportCommands, RenderParamsStoreWholeRecordsAndRefuseBadOnes) {
  // An earlier test in the same process may have left a record, so the null answer is only certain
  // after a clear.
  EXPECT_EQ(rig.call("clear_render_params"), "value: null");
  EXPECT_EQ(rig.call("get_render_params"), "value: null");
  // Left without its closing brace so that optional keys can follow; a case that uses it alone
  // adds the brace. The arguments use camel case, the stored record snake case.
  const std::string five =
      R"({"overlays_json":"[ {\"a\":1} ]","background_color":"#000","background_image":"","source_width":1920,"source_height":1080)";
  // Texts such as `{` and `x` are not valid JSON on purpose: the command stores them as plain
  // strings. The padding of -12 shows that this field is signed, unlike the two source sizes.
  const std::string stored_all = five +
      R"(,"mockup3d_json":"{","cursor_data_json":"[]","cursor_settings_json":"x","canvas_padding":-12,"editor_settings_json":"{ }","source_areas_json":"null","bundle_path":"/b.framewell"})";
  // The rows build on each other. A refused row expects the record of the last accepted one, so
  // moving or removing a row changes what the later ones must answer.
  const struct {
    std::string args;
    std::string answer;  // of the set
    std::string after;   // get_render_params after it
  } cases[] = {
      {with_five(""), "value: null", "value: " + five + "}"},
      {with_five(R"("mockup3dJson": "{", "cursorDataJson": "[]", "cursorSettingsJson": "x", "canvasPadding": -12,
                    "editorSettingsJson": "{ }", "sourceAreasJson": "null", "bundlePath": "/b.framewell")"),
       "value: null", "value: " + stored_all},
      // Refused: the record of the case before stays.
      {with_five(R"("canvasPadding": 12.5)"),
       "error: invalid args `canvasPadding` for command `set_render_params`: invalid type: floating point `12.5`, "
       "expected i32",
       "value: " + stored_all},
      {R"({"overlaysJson": "", "backgroundColor": "", "backgroundImage": "", "sourceWidth": -1, "sourceHeight": 1})",
       "error: invalid args `sourceWidth` for command `set_render_params`: invalid value: integer `-1`, expected u32",
       "value: " + stored_all},
      {R"({"overlaysJson": "", "backgroundColor": "", "backgroundImage": "", "sourceWidth": 4294967296, "sourceHeight": 1})",
       "error: invalid args `sourceWidth` for command `set_render_params`: invalid value: integer `4294967296`, "
       "expected u32",
       "value: " + stored_all},
      {R"({"overlaysJson": "", "backgroundColor": "", "backgroundImage": "", "sourceWidth": 1920.0, "sourceHeight": 1})",
       "error: invalid args `sourceWidth` for command `set_render_params`: invalid type: floating point `1920.0`, "
       "expected u32",
       "value: " + stored_all},
      {R"({"overlaysJson": "", "backgroundColor": "", "backgroundImage": 7, "sourceWidth": 1, "sourceHeight": 1})",
       "error: invalid args `backgroundImage` for command `set_render_params`: invalid type: integer `7`, expected a "
       "string",
       "value: " + stored_all},
      {with_five(R"("bundlePath": 3)"),
       "error: invalid args `bundlePath` for command `set_render_params`: invalid type: integer `3`, expected a string",
       "value: " + stored_all},
      // A new set replaces the record whole: what it leaves out is gone; null is absent.
      {with_five(R"("canvasPadding": null, "bundlePath": null, "mockup3dJson": "not json at all {")"), "value: null",
       "value: " + five + R"(,"mockup3d_json":"not json at all {"})"},
  };
  // Reads the record back after every set, which tells a refusal that kept the old record from one
  // that stored part of the new one.
  for (const auto& c : cases) {
    EXPECT_EQ(rig.call("set_render_params", c.args), c.answer) << c.args;
    EXPECT_EQ(rig.call("get_render_params"), c.after) << c.args;
  }
  // A bytes payload has no keys, so the first argument read, `overlaysJson`, is the one the error
  // names.
  EXPECT_EQ(rig.call_raw("set_render_params", {0, 0, 0, 0, 0, 0, 0, 1}),
            "error: command set_render_params expected a value for key overlaysJson but the IPC call used a bytes "
            "payload");

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(rig.call("clear_render_params"), "value: null");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[render] cleared render params\n");
  EXPECT_EQ(rig.call("get_render_params"), "value: null");
}

// Starts from cleared values, then checks how numbers without a JSON form are written and how a
// null report differs from a missing one.
TEST_F(ExportCommands, MetricsAndReportsAnswerNullOrTheirRecord) {
  clear_last_native_render_metrics();
  clear_last_render_perf_report();
  EXPECT_EQ(rig.call("get_last_native_render_metrics"), "value: null");
  EXPECT_EQ(rig.call("get_last_render_perf_report"), "value: null");

  // Whole-number counts and floating-point times are written differently: `fps` 30 stays 30, while
  // `encoder_finish_ms` 12 becomes 12.0. Zero frames is written as 0, not as null.
  NativeRenderMetrics m;
  m.session = 7;
  m.renderer_variant = "native-quality";
  m.width = 1920;
  m.height = 1080;
  m.frames = 0;
  m.fps = 30;
  m.samples = 3;
  m.elapsed_ms = 1500.5;
  m.encoder_finish_ms = 12;
  // JSON has no NaN or infinity, so these three fields must come out as null while their keys stay
  // in the record.
  m.eval_ms_per_frame = std::numeric_limits<double>::quiet_NaN();
  m.render_wait_ms_per_frame = std::numeric_limits<double>::infinity();
  m.snapshot_ms_per_frame = 0.25;
  m.encode_dispatch_ms_per_frame = -std::numeric_limits<double>::infinity();
  m.frame_total_ms_per_frame = 4;
  set_last_native_render_metrics(m);
  EXPECT_EQ(rig.call("get_last_native_render_metrics"),
            R"(value: {"session":7,"rendererVariant":"native-quality","width":1920,"height":1080,"frames":0,"fps":30,)"
            R"("samples":3,"elapsedMs":1500.5,"encoderFinishMs":12.0,"evalMsPerFrame":null,"renderWaitMsPerFrame":null,)"
            R"("snapshotMsPerFrame":0.25,"encodeDispatchMsPerFrame":null,"frameTotalMsPerFrame":4.0})");

  EXPECT_EQ(rig.call("record_render_perf_report", R"({"report": {"frames": [1, 2], "ok": true}})"), "value: null");
  // The second report replaces the first, and a bare string is as good a report as an object.
  EXPECT_EQ(rig.call("record_render_perf_report", R"({"report": "second"})"), "value: null");
  EXPECT_EQ(rig.call("get_last_render_perf_report"), R"(value: "second")");
  EXPECT_EQ(rig.call("record_render_perf_report", R"({"report": null})"), "value: null");
  EXPECT_EQ(rig.call("get_last_render_perf_report"), "value: null");
  EXPECT_TRUE(last_render_perf_report().has_value());  // a kept null, not nothing
  // An absent key is refused, although an explicit null was accepted above.
  EXPECT_EQ(rig.call("record_render_perf_report", "{}"),
            "error: command record_render_perf_report missing required key report");

  // An export's start clears both.
  clear_last_native_render_metrics();
  clear_last_render_perf_report();
  EXPECT_EQ(rig.call("get_last_native_render_metrics"), "value: null");
  EXPECT_FALSE(last_render_perf_report().has_value());
}

// The signals act on the current session only; a report of another worker changes nothing.
TEST_F(ExportCommands, PageSignalsFollowTheCurrentSession) {
  // Takes whatever number the process has reached as the current session, so the cases are written
  // relative to it: one less is an ended session, one more has not started.
  const std::uint64_t session = advance_render_session();
  const std::string s = std::to_string(session);
  // The ready slot, the error and the audio flag are left over from earlier tests; the table below
  // counts on all three being empty.
  exchange_render_ready_frame(kNoReadyFrame);
  update_render_progress([](BrowserRenderProgress& p) { p.error.reset(); });
  set_render_audio_complete(false);

  // `ready_after` and `error_after` are the state after the row, not its change, so the rows
  // depend on their order. Frame 4 from worker 3 leaves the slot at -1; frame 5 without a worker
  // sets it to 5. Frame 12 carries an error, so the slot stays at 7 and only the error is
  // recorded, which the next session's number then cannot replace.
  const struct {
    std::string args;
    std::int32_t ready_after;
    const char* error_after;
  } cases[] = {
      {R"({"frame": 0, "session": )" + std::to_string(session - 1) + "}", -1, nullptr},
      {R"({"frame": 4, "session": )" + s + R"(, "workerId": 3})", -1, nullptr},
      {R"({"frame": 5, "session": )" + s + "}", 5, nullptr},
      {R"({"frame": 6, "session": )" + s + R"(, "workerId": 0})", 6, nullptr},
      {R"({"frame": 7, "session": )" + s + R"(, "workerId": null})", 7, nullptr},
      {R"({"frame": 12, "session": )" + s + R"(, "error": "WebGL context lost"})", 7, "WebGL context lost"},
      {R"({"frame": 13, "session": )" + std::to_string(session + 1) + R"(, "error": "stale"})", 7,
       "WebGL context lost"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rig.call("signal_render_ready", c.args), "value: null") << c.args;
    EXPECT_EQ(render_ready_frame(), c.ready_after) << c.args;
    const auto error = render_progress().error;
    EXPECT_EQ(error.value_or("<none>"), c.error_after ? c.error_after : "<none>") << c.args;
  }
  // Arguments are read in order: frame, session, workerId, error.
  EXPECT_EQ(rig.call("signal_render_ready", R"({"session": -1, "workerId": "x"})"),
            "error: command signal_render_ready missing required key frame");
  EXPECT_EQ(rig.call("signal_render_ready", R"({"frame": 1, "session": -1, "workerId": "x"})"),
            "error: invalid args `session` for command `signal_render_ready`: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(rig.call("signal_render_ready", R"({"frame": 1, "session": 1.5})"),
            "error: invalid args `session` for command `signal_render_ready`: invalid type: floating point `1.5`, "
            "expected u64");
  EXPECT_EQ(rig.call("signal_render_ready", R"({"frame": 1, "session": 1, "workerId": "x"})"),
            "error: invalid args `workerId` for command `signal_render_ready`: invalid type: string \"x\", expected u32");

  // The earlier session's number goes first, while the flag is still false; after the current one
  // had set it, an ignored signal could not be told from an accepted one.
  EXPECT_EQ(rig.call("signal_render_audio_complete", R"({"session": )" + std::to_string(session - 1) + "}"),
            "value: null");
  EXPECT_FALSE(render_audio_complete());
  EXPECT_EQ(rig.call("signal_render_audio_complete", R"({"session": )" + s + "}"), "value: null");
  EXPECT_TRUE(render_audio_complete());
}

TEST_F(ExportCommands, ProgressPollAnswersTheSevenKeysAndPrintsItsLine) {
  // Resets the shared progress to its defaults, since the expected record and the printed line are
  // those of an idle state.
  update_render_progress([](BrowserRenderProgress& p) { p = BrowserRenderProgress{}; });
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(rig.call("get_browser_render_progress"),
            R"(value: {"active":false,"stage":"idle","current_frame":0,"total_frames":0,"percentage":0.0,"fps":0.0,"error":null})");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[render-progress] active=false stage=idle frame=0/0\n");
  // The handler reads no arguments, so an array in place of an object is not refused.
  EXPECT_EQ(rig.call("get_browser_render_progress", "[1, 2]"),
            R"(value: {"active":false,"stage":"idle","current_frame":0,"total_frames":0,"percentage":0.0,"fps":0.0,"error":null})");
}

// Cancel moves the session on, empties the ready slot, retires only the render windows and marks
// the progress cancelled, with or without an export running.
TEST_F(ExportCommands, CancelRetiresRenderWindowsAndMarksTheProgress) {
  // The counter and the window callbacks write to the same list, so the comparison below also
  // fixes that the audio is discarded after the windows are dealt with.
  int discarded = 0;
  set_render_audio_discard([&] { windows.steps.push_back("discard audio " + std::to_string(++discarded)); });
  // Near misses stand beside the real labels: `renderer` shares only a beginning and
  // `my-render-window` only an ending, and both must be left alone. The crash report window is
  // closed through its own callback, not by label.
  windows.labels = {"main", "render-window", "renderer", "my-render-window", "render-window-3", "render-window-gone",
                    "crash-report-editor-1-17"};
  // Sets the opposite of what the cancel must leave: progress under way, no cancel request and
  // frame 41 in the slot. Without this the checks below could pass on old state.
  start_render_progress(300);
  set_render_cancel_flag(false);
  exchange_render_ready_frame(41);
  const std::uint64_t before = render_session_number();

  // An argument the command does not know is ignored.
  EXPECT_EQ(rig.call("cancel_browser_render", R"({"ignored": 1})"), "value: null");
  EXPECT_TRUE(render_cancel_requested());
  EXPECT_EQ(render_session_number(), before + 1);
  EXPECT_EQ(render_ready_frame(), kNoReadyFrame);
  // `render-window-gone` is blanked but not destroyed, because its blanking answered false; the
  // two other render windows get both steps, one window at a time.
  EXPECT_EQ(windows.steps, (std::vector<std::string>{"close crash reports", "blank render-window",
                                                      "destroy render-window", "blank render-window-3",
                                                      "destroy render-window-3", "blank render-window-gone",
                                                      "discard audio 1"}));
  const BrowserRenderProgress progress = render_progress();
  EXPECT_FALSE(progress.active);
  EXPECT_EQ(progress.stage, "error");
  EXPECT_EQ(progress.error.value_or(""), "Cancelled by user");

  // Nothing running: still null, the session moves on again.
  windows.labels.clear();
  // With no windows left, the session still advances, from `before` + 1 to `before` + 2.
  EXPECT_EQ(rig.call("cancel_browser_render"), "value: null");
  EXPECT_EQ(render_session_number(), before + 2);
  // The discard callback refers to the local counter and to this fixture's log. It must be taken
  // out before the test ends, or a later cancel would call into destroyed objects.
  set_render_audio_discard(nullptr);
}

// The completion event goes to every window once, its keys in the payload's order.
TEST(BrowserRenderComplete, EmitsThePayloadInOrder) {
  std::vector<std::string> sent;
  ExportHost host;
  // Writes event and payload as one text, so the comparison covers the key order as well as the
  // values.
  host.emit_to_all = [&](std::string_view event, json::OrderedValue payload) {
    sent.push_back(std::string(event) + " " + json::write(payload));
  };
  BrowserRenderProgress progress;
  progress.stage = "complete";
  progress.current_frame = 300;
  progress.total_frames = 300;
  // The session is the largest unsigned 64-bit number, 2^64 - 1. Passed through a double it would
  // round to 2^64, so the exact digits show that it stays an integer.
  emit_browser_render_complete(host, 18446744073709551615ull, progress);
  // The same progress object is used again, which is why the failed event still carries 300 of 300
  // frames.
  progress.stage = "error";
  progress.error = "Render superseded";
  emit_browser_render_complete(host, 4, progress);
  emit_browser_render_complete(ExportHost{}, 5, progress);  // no emitter: nothing, no failure
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"(browser-render-complete {"sessionId":18446744073709551615,"stage":"complete","currentFrame":300,"totalFrames":300,"error":null})",
                      R"(browser-render-complete {"sessionId":4,"stage":"error","currentFrame":300,"totalFrames":300,"error":"Render superseded"})"}));
}

// The commands owned elsewhere keep the router's answer.
TEST_F(ExportCommands, OtherExportCommandsAreNotAvailableYet) {
  // The fixture's host has no render windows, so `register_commands` skipped the video export
  // commands and the router itself answers for this name.
  EXPECT_EQ(rig.call("start_browser_render", R"({"options": {"width": 2, "height": 2, "fps": 30,
      "duration_frames": 1, "output_filename": "", "has_audio": false}})"),
            "error: command start_browser_render is not available yet");
}

}  // namespace
}  // namespace fw::exports
