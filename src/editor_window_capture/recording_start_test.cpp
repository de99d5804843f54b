// The start's admission checks in order over a scripted shell, the monitor fit, the answer's keys,
// and the restore after a failed recorder.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "editor/fake_background_shell.h"
#include "editor_window_capture/recording_start.h"

namespace fw::editor_window_capture {
namespace {

using editor::FakeBackgroundShell;
using editor::MonitorRecord;

// The label passes the start's label rule: the cases below refuse `editor-0`, `editor-01` and
// `editor-a`, so digits without a leading zero must follow the dash.
constexpr const char* kLabel = "editor-3";
// The same id goes into the fake shell's window and the shareable-window list, which is how the
// start finds one in the other. It must fit 32 bits, because the list entry narrows it.
constexpr std::uint64_t kXid = 0x2a00001;

// A start whose defaults pass every check, so a test breaks only what it is about. The fields are
// public and are changed between construction and `start()`.
class StartRig {
 public:
  StartRig() {
    shell.monitors = {MonitorRecord{"Xvfb", 0, 0, 1920, 1080, 1}};
    // The sixth value, 7, is the display id. Cases that call `bind_display(7)` rely on it, and the
    // bounds checks measure against this 1920x1080 area.
    shell.display_list = {capture::DisplayInfo{0, 0, 1920, 1080, 1, 7, 1920, 1080}};
    auto& w = shell.add(kLabel);
    // Neither the requested 1280x720 nor the 1600x900 the fit gives here, so a test that preserves
    // the viewport must first set a matching size.
    w.inner = {1400, 900};
    w.number = kXid;
    payloads.store(kLabel, 1, json::parse(R"({"backgroundOnly": true})").value());
    windows = {capture::CaptureTarget{static_cast<std::uint32_t>(kXid), "editor", 1280, 720, true,
                                      CaptureArea{10, 20, 1280, 720}}};
    options.output_path = "/tmp/fw-start/out.mp4";
    options.width = 1280;
    options.height = 720;
    options.fps = 30;
  }

  // The callbacks capture the rig and read its fields when called, so later changes to the rig
  // still take effect. The returned parts must not outlive the rig.
  StartParts parts() {
    StartParts p;
    p.shell = &shell;
    p.payloads = &payloads;
    p.window_open = [this](std::string_view label) { return shell.windows.contains(label); };
    p.permission_granted = [this] { return permission; };
    p.screen_recording_active = [this] { return screen_recording; };
    p.shareable_windows = [this]() -> std::expected<std::vector<capture::CaptureTarget>, std::string> { return windows; };
    p.bench_presentation = [this](const std::string&) -> std::expected<void, std::string> {
      // Counted before the comparison, so the threshold names the first call that fails: 1 refuses
      // the initial presentation, while 2 lets that one through and refuses the restore.
      ++presentations;
      if (presentations >= fail_presentation_from) return std::unexpected(std::string("presentation refused"));
      return {};
    };
    // Adds up the requested waits without sleeping, which keeps the tests fast and lets them check
    // the exact total.
    p.settle = [this](std::chrono::milliseconds d) { settled += d; };
    p.recorder = [this](const RecorderRequest& r) -> std::expected<EditorWindowRecordingStatus, std::string> {
      // Stored before the scripted failure, so `request` tells whether the recorder was reached at
      // all, even when it then fails.
      request = r;
      if (recorder_error) return std::unexpected(*recorder_error);
      EditorWindowRecordingStatus s;
      s.recording = true;
      s.phase = "recording";
      s.editor_window = r.label;
      s.output_path = r.output_path.string();
      s.width = r.width, s.height = r.height, s.fps = r.fps;
      s.encoded_frames = 1;
      return s;
    };
    return p;
  }
  std::expected<json::Value, std::string> start(std::string label = kLabel) {
    return start_editor_window_recording(parts(), label, options);
  }
  // Stores a new payload for the label, so `backgroundOnly` has to be repeated; without it the
  // start would stop at the background check before reaching the display id.
  void bind_display(std::uint32_t id) {
    payloads.store(kLabel, 1, json::parse(fmt::format(R"({{"backgroundOnly": true, "captureDisplayId": {}}})", id)).value());
  }

  FakeBackgroundShell shell;
  editor::EditorPayloads payloads;
  std::vector<capture::CaptureTarget> windows;
  EditorWindowRecordingOptions options;
  bool permission = true, screen_recording = false;
  // The default threshold is never reached, so presentations succeed unless a test lowers it.
  int presentations = 0, fail_presentation_from = std::numeric_limits<int>::max();
  std::chrono::milliseconds settled{0};
  std::optional<std::string> recorder_error;
  std::optional<RecorderRequest> request;
};

// Shared by two cases: an editor with no stored payload is refused with the same text as one whose
// payload says it is visible.
const std::string kNotBackground =
    "editor UI recording is background-only; open the project with project_open (background=true) so recording "
    "cannot appear or steal focus";

// Each case runs the whole start on its own rig. The order is pinned by cases that break several
// things at once and expect the text of the earliest check.
TEST(RecordingStart, RefusesInOrderWithEachText) {
  struct Case {
    const char* name;
    std::function<void(StartRig&)> setup;
    std::string label = kLabel;
    std::string error;  // empty: admitted
  };
  // Examples of the order: width 641 comes with height 100 and must report the width, and height
  // 359 comes with fps 0 and must report the height. The first case breaks permission, screen
  // recording and path together and must report permission.
  const std::vector<Case> cases = {
      {"permission first", [](StartRig& r) { r.permission = false; r.screen_recording = true; r.options.output_path = "x"; },
       kLabel, "Screen recording permission is not granted for this Framewell app identity"},
      {"screen recording", [](StartRig& r) { r.screen_recording = true; r.options.output_path = "x"; }, kLabel,
       "screen recording is already active; stop it before recording the editor window"},
      {"relative path", [](StartRig& r) { r.options.output_path = "out.mp4"; }, kLabel, "outputPath must be an absolute path"},
      {"blank path", [](StartRig& r) { r.options.output_path = " \u3000"; }, kLabel, "outputPath must be an absolute path"},
      {"upper-case extension", [](StartRig& r) { r.options.output_path = "/a/b.MP4"; }, kLabel, "outputPath must end in .mp4"},
      {"dot mp4 only", [](StartRig& r) { r.options.output_path = "/a/.mp4"; }, kLabel, "outputPath must end in .mp4"},
      {"no extension", [](StartRig& r) { r.options.output_path = "/a/b"; }, kLabel, "outputPath must end in .mp4"},
      {"dot dot", [](StartRig& r) { r.options.output_path = "/a.mp4/.."; }, kLabel, "outputPath must end in .mp4"},
      {"root file", [](StartRig& r) { r.options.output_path = "/x.mp4"; }, kLabel, ""},
      {"width 641", [](StartRig& r) { r.options.width = 641; r.options.height = 100; }, kLabel,
       "width must be an even integer between 640 and 7680"},
      {"width 639", [](StartRig& r) { r.options.width = 639; }, kLabel, "width must be an even integer between 640 and 7680"},
      {"width 7682", [](StartRig& r) { r.options.width = 7682; }, kLabel, "width must be an even integer between 640 and 7680"},
      {"height 359", [](StartRig& r) { r.options.height = 359; r.options.fps = 0; }, kLabel,
       "height must be an even integer between 360 and 7680"},
      {"fps 0", [](StartRig& r) { r.options.fps = 0; }, kLabel, "fps must be between 1 and 120"},
      {"fps 121", [](StartRig& r) { r.options.fps = 121; }, kLabel, "fps must be between 1 and 120"},
      {"3840x2160 at 65", [](StartRig& r) { r.options.width = 3840; r.options.height = 2160; r.options.fps = 65; }, kLabel,
       "3840x2160 at 65fps exceeds Framewell's H.264 level 5.2 capture budget"},
      {"5120x2880 at 1", [](StartRig& r) { r.options.width = 5120; r.options.height = 2880; r.options.fps = 1; }, kLabel,
       "5120x2880 at 1fps exceeds Framewell's H.264 level 5.2 capture budget"},
      {"3840x2160 at 64", [](StartRig& r) {
         // The largest admitted rate at this size: 240 by 135 macroblocks is 32,400 a frame, and
         // 64 frames make 2,073,600 a second, exactly the level 5.2 limit. One more frame a second
         // is refused above, while 5120x2880 fails even at 1 fps because its 57,600 macroblocks
         // exceed the frame limit.
         r.options.width = 3840; r.options.height = 2160; r.options.fps = 64;
         // Without this the window would be fitted to 1600x900 on the rig's monitor, and the case
         // would end in the upscale refusal instead of being admitted.
         r.options.preserve_current_viewport = true;
         r.shell.windows[kLabel].inner = {3840, 2160};
       }, kLabel, ""},
      {"leading zero", [](StartRig&) {}, "editor-01", "'editor-01' is not an editor window"},
      {"zero", [](StartRig&) {}, "editor-0", "'editor-0' is not an editor window"},
      {"not digits", [](StartRig&) {}, "editor-a", "'editor-a' is not an editor window"},
      {"no payload", [](StartRig&) {}, "editor-9", kNotBackground},
      {"visible editor", [](StartRig& r) { r.payloads.store(kLabel, 1, json::parse(R"({"backgroundOnly": false})").value()); },
       kLabel, kNotBackground},
      {"not open", [](StartRig& r) { r.shell.windows.erase(kLabel); }, kLabel, "editor window 'editor-3' is not open"},
      {"display id missing", [](StartRig& r) { r.options.expected_isolated_display_id = 7; }, kLabel,
       "editor 'editor-3' is not bound to expected isolated displayId 7"},
      {"display id unequal", [](StartRig& r) { r.bind_display(8); r.options.expected_isolated_display_id = 7; }, kLabel,
       "editor 'editor-3' is not bound to expected isolated displayId 7"},
      {"no native window", [](StartRig& r) {
         // The display binding is valid here, so the start gets past that check and fails on the
         // missing native view.
         r.bind_display(7); r.options.expected_isolated_display_id = 7; r.shell.windows[kLabel].native = false;
       }, kLabel, "could not resolve isolated editor NSWindow: window has no native view"},
      {"window gone", [](StartRig& r) { r.bind_display(7); r.options.expected_isolated_display_id = 7; r.windows.clear(); },
       kLabel, "isolated editor disappeared before native capture startup"},
      {"no bounds", [](StartRig& r) {
         // The window is still listed but carries no bounds, which has its own text, unlike the
         // case above where the list is empty.
         r.bind_display(7); r.options.expected_isolated_display_id = 7; r.windows[0].bounds.reset();
       }, kLabel, "isolated editor has no current WindowServer bounds"},
      {"display gone", [](StartRig& r) { r.bind_display(7); r.options.expected_isolated_display_id = 7; r.shell.display_list[0].display_id = 9; },
       kLabel, "expected isolated displayId 7 disappeared before native editor capture startup"},
      {"one point off", [](StartRig& r) {
         // One point of slack is allowed on each side. Here x is -1, one point left of the
         // display, and 361 + 720 = 1081, one point below its 1080 height.
         r.bind_display(7); r.options.expected_isolated_display_id = 7; r.windows[0].bounds = CaptureArea{-1, 361, 1280, 720};
       }, kLabel, ""},
      {"two points off", [](StartRig& r) {
         // 642 + 1280 = 1922, two points past the 1920 width, so the slack no longer covers it.
         r.bind_display(7); r.options.expected_isolated_display_id = 7; r.windows[0].bounds = CaptureArea{642, 0, 1280, 720};
       }, kLabel, "editor 'editor-3' moved off expected isolated displayId 7 before native capture startup"},
      {"presentation refused", [](StartRig& r) { r.fail_presentation_from = 1; }, kLabel, "presentation refused"},
      {"viewport one pixel off", [](StartRig& r) {
         // Preserving the viewport demands equality, not just enough pixels: a window one pixel
         // too wide is refused although it could be scaled down.
         r.options.preserve_current_viewport = true; r.shell.windows[kLabel].inner = {1281, 720};
       }, kLabel, "preserveCurrentViewport requires the current exact-window outer backing size to be exactly 1280x720, found 1281x720"},
      {"park fails", [](StartRig& r) { r.shell.move_error = "gone"; }, kLabel, "could not park capture editor: gone"},
      {"size fails", [](StartRig& r) { r.shell.inner_error = "gone"; }, kLabel, "could not size capture editor: gone"},
      {"scale unreadable", [](StartRig& r) { r.shell.scale_error = "gone"; }, kLabel,
       "could not inspect prepared editor backing scale: gone"},
      {"scale below 1", [](StartRig& r) { r.shell.windows[kLabel].scale = 0.5; r.shell.monitors[0].scale_factor = 0.5; },
       kLabel, "prepared editor reported invalid backing scale 0.5"},
      {"upscale", [](StartRig& r) { r.options.width.reset(); r.options.height.reset(); }, kLabel,
       "editor exact-window outer backing store is 1600x900, smaller than the 1920x1080 encoded output; refusing a "
       "ScreenCaptureKit upscale. Use a 2x Retina display or request dimensions no larger than the current native "
       "outer backing store"},
      {"profile surface changed", [](StartRig& r) {
         // The profile describes 1280x720 at scale 1, while the window is really 1200x700. The
         // request is set to the window's size so that the viewport check passes and the profile
         // comparison is what fails.
         r.payloads.store(kLabel, 1, json::parse(R"({"backgroundOnly": true, "captureProfile":
             {"logicalWidth": 1280, "logicalHeight": 720, "effectiveBackingScale": 1}})").value());
         r.options.preserve_current_viewport = true;
         // Even numbers within the allowed ranges, so the earlier size checks let them through.
         r.options.width = 1200; r.options.height = 700;
         r.shell.windows[kLabel].inner = {1200, 700};
       }, kLabel, "background editor captureProfile changed or lost its native surface/pageZoom attestation before SCK startup"},
      {"profile zoom out of range", [](StartRig& r) {
         // The zoom is the profile's effective scale over the window's backing scale: 1 / 4 =
         // 0.25, below the 0.5 minimum.
         r.payloads.store(kLabel, 1, json::parse(R"({"backgroundOnly": true, "captureProfile":
             {"logicalWidth": 640, "logicalHeight": 360, "effectiveBackingScale": 1}})").value());
         r.options.preserve_current_viewport = true;
         // Equal to the requested size, so the viewport check passes and the zoom check is
         // reached.
         r.shell.windows[kLabel].inner = {1280, 720};
         r.shell.windows[kLabel].scale = 4;
       }, kLabel, "required background editor page zoom 0.25 is outside the supported 0.5..4 range"},
      {"recorder fails", [](StartRig& r) { r.recorder_error = "outputPath already exists (pass overwrite=true to replace it): /tmp/fw-start/out.mp4"; },
       kLabel, "outputPath already exists (pass overwrite=true to replace it): /tmp/fw-start/out.mp4"},
      {"recorder fails, restore fails", [](StartRig& r) { r.recorder_error = "timed out"; r.fail_presentation_from = 2; },
       kLabel, "timed out; additionally could not restore the background editor: presentation refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rig for each case, since a start can move, resize and present the window.
    StartRig rig;
    c.setup(rig);
    auto answer = rig.start(c.label);
    if (c.error.empty()) {
      ASSERT_TRUE(answer) << answer.error();
    } else {
      ASSERT_FALSE(answer);
      // Compares the whole text, so a case that trips over a different check than intended fails
      // here.
      EXPECT_EQ(answer.error(), c.error);
    }
  }
}

// Counts presentations at three depths: refused before any window work, refused after the window
// was prepared, and failed in the recorder. Only the last one presents a second time, as the
// restore.
TEST(RecordingStart, PresentsOnceOnSuccessOrEarlyFailureAndAgainAfterARecorderFailure) {
  StartRig early;
  early.options.fps = 0;
  (void)early.start();
  EXPECT_EQ(early.presentations, 0);
  StartRig upscale;
  // The 1920x1080 monitor yields a 1600x900 window, too small for this request, so the start stops
  // after the first presentation and before the recorder.
  upscale.options.width = 1920, upscale.options.height = 1080;
  (void)upscale.start();
  EXPECT_EQ(upscale.presentations, 1);
  EXPECT_EQ(upscale.shell.windows[kLabel].inner.width, 1600u) << "phase A leaves the window where it sized it";
  StartRig failed;
  failed.recorder_error = "boom";
  EXPECT_EQ(failed.start().error(), "boom");
  EXPECT_EQ(failed.presentations, 2);
}

// Covers the path that moves and resizes the window, then checks the request the recorder received
// and the facts in the answer.
TEST(RecordingStart, SizesOnTheBestMonitorSettlesAndAnswersTheSortedFacts) {
  StartRig rig;
  // The spaces and the tab around the path must be gone from the recorder's request. Untrimmed,
  // the path would not begin with a slash.
  rig.options.output_path = "  /tmp/fw-start/out.mp4\t";
  rig.options.overwrite = true;
  // For 1280x720 the first monitor offers 1600x900 and the other two 3200x1800 each, so the choice
  // is between two equal scores. Their different x origins show which one was taken.
  rig.shell.monitors = {MonitorRecord{"left", 0, 0, 1920, 1080, 1}, MonitorRecord{"right", 1920, 0, 3840, 2160, 2},
                        MonitorRecord{"twin", 5760, 0, 3840, 2160, 2}};
  // Set by hand to match the chosen monitors. The logical width in the answer follows from it:
  // 3200 / 2 = 1600.
  rig.shell.windows[kLabel].scale = 2;
  auto answer = rig.start();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(rig.shell.windows[kLabel].at.x, 5760) << "the later of equal scores wins";
  // Just the fixed wait after the resize: the fake window has its new size at once, so no extra
  // polling is added.
  EXPECT_EQ(rig.settled, std::chrono::milliseconds(350));
  ASSERT_TRUE(rig.request);
  EXPECT_EQ(rig.request->output_path, "/tmp/fw-start/out.mp4");
  EXPECT_TRUE(rig.request->overwrite);
  EXPECT_EQ(rig.request->window, kXid);
  const json::Value& a = *answer;
  EXPECT_EQ(a.size(), 31u);
  EXPECT_EQ(a["sourcePixelWidthAtStart"].get<std::uint64_t>(), 3200u);
  EXPECT_EQ(a["sourcePixelHeightAtStart"].get<std::uint64_t>(), 1800u);
  EXPECT_EQ(a["captureResampling"].get<std::string>(), "native-downsample-only");
  EXPECT_EQ(a["sourceDisplayBackingScaleAtStart"].get<double>(), 2);
  EXPECT_EQ(a["sourceLogicalWidthAtStart"].get<double>(), 1600);
  // No capture profile is stored in this test; the attested-profile test below expects true for
  // the same key.
  EXPECT_FALSE(a["retinaEquivalentCaptureActive"].get<bool>());
  EXPECT_TRUE(a["sourceRasterDensityAttested"].get<bool>());
  std::string previous;
  for (const auto& [key, value] : a.items()) {
    // The strict comparison with the key before it proves ascending order over the whole answer.
    EXPECT_LT(previous, key);
    previous = key;
  }
}

// After the fixed 350 ms the start polls in 50 ms steps until the surface is large enough, and
// gives up after 40 polls. One run sees the resize arrive on the third poll, the other never does.
TEST(RecordingStart, WaitsBoundedlyForAResizeTheWindowManagerAppliesLate) {
  for (const int late_steps : {3, 1000}) {
    SCOPED_TRACE(late_steps);
    StartRig rig;
    rig.options.width = 1600, rig.options.height = 900;
    // Kept in a variable so that only `settle` is replaced; the other callbacks still work on the
    // rig.
    StartParts parts = rig.parts();
    int steps = 0;
    parts.settle = [&](std::chrono::milliseconds d) {
      rig.settled += d;
      auto& inner = rig.shell.windows[kLabel].inner;
      // The first call is the 350 ms wait and undoes the resize. `steps` has already been
      // incremented when the next branch reads it, so with `late_steps` 3 the fourth call, which
      // is the third poll, restores 1600x900.
      if (steps++ == 0) inner = {1400, 900};  // the resize has not arrived yet
      else if (steps > late_steps) inner = {1600, 900};
    };
    auto answer = start_editor_window_recording(parts, kLabel, rig.options);
    if (late_steps == 3) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ((*answer)["captureResampling"].get<std::string>(), "native-exact");
      // 500 ms in all: polling stops as soon as the size is right instead of using up its
      // allowance.
      EXPECT_EQ(rig.settled, std::chrono::milliseconds(350 + 3 * 50));
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), "editor exact-window outer backing store is 1400x900, smaller than the 1600x900 encoded output; "
                                "refusing a ScreenCaptureKit upscale. Use a 2x Retina display or request dimensions no larger "
                                "than the current native outer backing store");
      // 2350 ms in all, the upper bound of the wait. After it the upscale check judges the size
      // that is there, 1400x900.
      EXPECT_EQ(rig.settled, std::chrono::milliseconds(350 + 40 * 50));
    }
  }
}

// With the viewport preserved, the start only inspects the window. The profile, the request and
// the real surface all say 1280x720, so nothing is resampled.
TEST(RecordingStart, AnAttestedProfileAtExactSizeIsNativeExact) {
  StartRig rig;
  rig.bind_display(7);
  // The display id is repeated next to the profile because the expected id is checked against this
  // payload.
  rig.payloads.store(kLabel, 1, json::parse(R"({"backgroundOnly": true, "captureDisplayId": 7, "captureProfile":
      {"logicalWidth": 1280, "logicalHeight": 720, "effectiveBackingScale": 1}})").value());
  rig.options.expected_isolated_display_id = 7;
  rig.options.preserve_current_viewport = true;
  rig.shell.windows[kLabel].inner = {1280, 720};
  auto answer = rig.start();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["captureResampling"].get<std::string>(), "native-exact");
  EXPECT_TRUE((*answer)["retinaEquivalentCaptureActive"].get<bool>());
  // Nothing was resized, so there is nothing to wait for, not even the fixed 350 ms.
  EXPECT_EQ(rig.settled, std::chrono::milliseconds(0));
  EXPECT_TRUE(rig.shell.log.empty()) << "the window is neither moved nor resized";
}

// JSON has no infinity. One infinite backing scale must turn both keys that depend on it into
// null.
TEST(RecordingStart, NonFiniteFactsAreNull) {
  EditorWindowRecordingStatus status;
  StartFacts facts;
  facts.backing_scale = std::numeric_limits<double>::infinity();
  const json::Value a = start_answer(status, facts);
  EXPECT_TRUE(a["sourceBackingScaleAtStart"].is_null());
  EXPECT_TRUE(a["sourceDisplayBackingScaleAtStart"].is_null());
}

TEST(RecordingStart, OptionsReadTheSevenKeysByNameOrPosition) {
  const auto& reader = recording_options_reader();
  // An explicit null reads like an absent key and leaves the optional empty; the start then falls
  // back to its own default size.
  auto object = reader.read(json::parse(R"({"outputPath": "/a.mp4", "width": null, "fps": 24})").value());
  ASSERT_TRUE(object) << object.error();
  EXPECT_FALSE(object->width);
  EXPECT_EQ(object->fps, 24u);
  // Fixes the positional order: path, width, height, fps, overwrite, preserve viewport, display
  // id. Reordering the reader's fields would break callers that pass arrays.
  auto array = reader.read(json::parse(R"(["/a.mp4", 1280, 720, 30, true, false, 5])").value());
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->expected_isolated_display_id, 5u);
  EXPECT_EQ(array->overwrite, true);
  struct Case {
    const char* body;
    // Only the beginning of the message is compared, so the detail after it may change freely.
    const char* error_start;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"width": 1280})", "missing field `outputPath`"},
           {R"({"outputPath": "/a.mp4", "colour": 1})", "unknown field `colour`"},
           {R"({"outputPath": "/a.mp4", "width": -2})", "invalid value"},
           {R"({"outputPath": "/a.mp4", "overwrite": "yes"})", "invalid type"},
       }) {
    SCOPED_TRACE(c.body);
    auto read = reader.read(json::parse(c.body).value());
    ASSERT_FALSE(read);
    // `rfind` with position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(read.error().rfind(c.error_start, 0), 0u) << read.error();
  }
}

// The area is capped at 1600x900 logical pixels times the monitor's scale, so scale 2 gives
// 3200x1800. On the 1280x1024 monitor the width is the limit: 1256 wide at 16:9 is 706.5, which
// becomes 706. A NaN scale gives the same result as scale 1.
TEST(RecordingStart, CaptureFitKeepsTheAspectInsideTheClampedArea) {
  struct Case {
    MonitorRecord monitor;
    std::uint32_t width, height;
    editor::PhysicalSize size;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{"", 0, 0, 1920, 1080, 1}, 1920, 1080, {1600, 900}},
           {{"", 0, 0, 3840, 2160, 2}, 1280, 720, {3200, 1800}},
           {{"", 0, 0, 1280, 1024, 1}, 1280, 720, {1256, 706}},
           {{"", 0, 0, 1920, 1080, std::numeric_limits<double>::quiet_NaN()}, 1280, 720, {1600, 900}},
       }) {
    SCOPED_TRACE(c.monitor.width);
    const MonitorFit fit = capture_fit(c.monitor, c.width, c.height);
    EXPECT_EQ(fit.size.width, c.size.width);
    EXPECT_EQ(fit.size.height, c.size.height);
  }
}

}  // namespace
}  // namespace fw::editor_window_capture
