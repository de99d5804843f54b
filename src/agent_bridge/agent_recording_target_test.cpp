// "recording-start" argument reading, the tray label and the target resolution over fixed displays
// and windows.
#include "agent_bridge/agent_recording_target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace fw::agent_bridge {
namespace {

using fw::capture::CaptureTarget;
using fw::capture::DisplayInfo;

// Derives the pixel size from the point size: 1280 × 720 at scale 2 would give 2560 × 1440 pixels.
// The default scale of 1 makes both sizes equal.
DisplayInfo display(double x, double y, double w, double h, std::uint32_t id, double scale = 1.0) {
  return {x, y, w, h, scale, id, static_cast<std::uint32_t>(w * scale), static_cast<std::uint32_t>(h * scale)};
}

// The ids 7 and 8 differ from the list positions 0 and 1, so code that mixes up an id and an index
// fails the cases.
const std::vector<DisplayInfo> kOne = {display(0, 0, 1280, 720, 7)};
// The second display is the larger one, 2073600 against 921600 pixels. The default choice is
// therefore index 1, which tells a choice by area apart from simply taking the first entry.
const std::vector<DisplayInfo> kTwo = {display(0, 0, 1280, 720, 7), display(1280, 0, 1920, 1080, 8)};

// Each window stands for one case: 5 has app and title, 6 lacks a title, 7 has no bounds, 8 lacks
// an app name. Windows 8 and 9 end at 1280.5 and 1281.5, on either side of the one-unit slack past
// the 1280-wide display.
std::vector<CaptureTarget> windows() {
  return {
      {5, "Report.pdf", 400, 300, true, fw::CaptureArea{100, 100, 400, 300}, 10, "Preview"},
      {6, "", 200, 200, true, fw::CaptureArea{10, 10, 200, 200}, 11, "Preview"},
      {7, "Untitled", 200, 200, true, std::nullopt, 12, "Notes"},
      {8, "Edge", 200, 200, true, fw::CaptureArea{1080.5, 0, 200, 200}, 13, ""},
      {9, "Over", 200, 200, true, fw::CaptureArea{1081.5, 0, 200, 200}, 14, "Term"},
  };
}

// The options as one line, or "error: <text>".
std::string resolve(const char* args_text, const std::vector<DisplayInfo>& displays = kOne) {
  // The parse result is dereferenced unchecked, so a case text must be valid JSON; wrong shapes
  // and types are fine and come back as reading errors.
  auto args = read_recording_start_args(*json::parse(args_text));
  if (!args) return "error: " + args.error();
  // Supplying the window list here keeps the real capture front end out of the test.
  auto options = resolve_agent_recording_target(std::move(*args), displays, [] {
    return std::expected<std::vector<CaptureTarget>, std::string>(windows());
  });
  if (!options) return "error: " + options.error();
  const auto& o = *options;
  // The name and size come from the source entry and the position from the options' area, so a
  // line shows both and a mismatch between them becomes visible.
  const auto& s = o.source_areas.at(0);
  return fmt::format("area {},{} {}x{} fps {} source \"{}\" {}x{} full {}", o.area->x, o.area->y, o.area->width,
                     o.area->height, o.fps, s.name, s.width, s.height, s.full_display.value_or(false));
}

// Texts are compared in full, so any change of wording in an error fails here. Cases that break
// two rules at once, such as targetId with displayIndex and fps 0, pin down which check runs
// first. The fps cases 0, 1, 120 and 121 sit on both sides of each limit. The bare arrays exercise
// the positional form of the arguments, where 16 elements are read and 15 are refused.
TEST(AgentRecordingTarget, ResolvesOrRefusesInTheFixedOrder) {
  const struct {
    const char* args;
    std::vector<DisplayInfo> displays;
    std::string expected;
  } cases[] = {
      {"{}", kOne, "area 0,0 1280x720 fps 60 source \"Full Display 1\" 1280x720 full true"},
      {"{}", kTwo, "area 1280,0 1920x1080 fps 60 source \"Full Display 2\" 1920x1080 full true"},
      {R"({"displayIndex": 1})", kTwo, "area 1280,0 1920x1080 fps 60 source \"Full Display 2\" 1920x1080 full true"},
      {R"({"fps": 0})", kOne, "error: fps must be between 1 and 120"},
      {R"({"fps": 121})", kOne, "error: fps must be between 1 and 120"},
      {R"({"fps": 120})", kOne, "area 0,0 1280x720 fps 120 source \"Full Display 1\" 1280x720 full true"},
      {R"({"fps": 1})", kOne, "area 0,0 1280x720 fps 1 source \"Full Display 1\" 1280x720 full true"},
      {R"({"fps": null})", kOne, "area 0,0 1280x720 fps 60 source \"Full Display 1\" 1280x720 full true"},
      {R"({"fps": 30.0})", kOne, "error: invalid recording_start arguments: invalid type: floating point `30.0`, expected u32"},
      {R"({"targetId": 5, "displayIndex": 0, "fps": 0})", kOne, "error: targetId cannot be combined with area or displayIndex"},
      {R"({"targetId": 5, "area": [0, 0, 10, 10]})", kOne, "error: targetId cannot be combined with area or displayIndex"},
      {R"({"expectedIsolatedDisplayId": 7})", kOne,
       "error: expectedIsolatedDisplayId requires an exact targetId or explicit displayIndex"},
      {R"({"expectedIsolatedDisplayId": 7, "displayIndex": 0, "area": {"x": 0, "y": 0, "width": 100, "height": 100}})",
       kOne, "error: expectedIsolatedDisplayId requires an exact targetId or explicit displayIndex"},
      {R"({"expectedIsolatedDisplayId": 7, "displayIndex": 0})", kTwo,
       "area 0,0 1280x720 fps 60 source \"Full Display 1\" 1280x720 full true"},
      {R"({"expectedIsolatedDisplayId": 8, "displayIndex": 0})", kTwo,
       "error: displayIndex 0 is no longer expected isolated displayId 8; refusing physical-display fallback"},
      {R"({"expectedIsolatedDisplayId": 7, "targetId": 8})", kTwo,
       "area 1080.5,0 200x200 fps 60 source \"Edge\" 200x200 full false"},
      {R"({"expectedIsolatedDisplayId": 7, "targetId": 9})", kTwo,
       "error: targetId 9 is no longer wholly on expected isolated displayId 7; refusing physical-display fallback"},
      {R"({"expectedIsolatedDisplayId": 99, "targetId": 5})", kTwo, "error: expected isolated displayId 99 is not active"},
      {R"({"targetId": 5})", kOne, "area 100,100 400x300 fps 60 source \"Preview \u2014 Report.pdf\" 400x300 full false"},
      {R"({"targetId": 6})", kOne, "area 10,10 200x200 fps 60 source \"Preview\" 200x200 full false"},
      {R"({"targetId": 7})", kOne, "error: targetId 7 does not expose usable window bounds on this platform"},
      {R"({"targetId": 4242})", kOne,
       "error: targetId 4242 is no longer available; call recording_list_sources again"},
      {R"({"area": {"x": -1440, "y": 0, "width": 800, "height": 600}, "displayIndex": 3})", kOne,
       "area -1440,0 800x600 fps 60 source \"Agent capture area\" 800x600 full false"},
      {R"({"area": {"x": 0, "y": 0, "width": 0, "height": 10}})", kOne,
       "error: area must contain finite x/y and positive width/height"},
      {R"({"area": [0, 0, 10, -1]})", kOne, "error: area must contain finite x/y and positive width/height"},
      {R"({"area": {"x": 0, "y": 0, "width": 10}})", kOne, "error: invalid recording_start arguments: missing field `height`"},
      {R"({"displayIndex": 2})", kTwo, "error: displayIndex 2 is unavailable; 2 display(s) detected"},
      {R"({"displayIndex": -1})", kOne,
       "error: invalid recording_start arguments: invalid value: integer `-1`, expected usize"},
      {"{}", {}, "error: No displays are available for recording"},
      {R"({"audioSource": "both"})", kOne,
       "error: invalid recording_start arguments: unknown variant `both`, expected one of `None`, `SystemAudio`, `Microphone`, `Both`"},
      {R"({"quality": "high"})", kOne, "area 0,0 1280x720 fps 60 source \"Full Display 1\" 1280x720 full true"},
      {"[null,null,null,null,null,null,null,null,null,null,null,[],null,null,null,null]", kOne,
       "area 0,0 1280x720 fps 60 source \"Full Display 1\" 1280x720 full true"},
      {"[null,null,null,null,null,null,null,null,null,null,null,null,null,null,null]", kOne,
       "error: invalid recording_start arguments: invalid length 15, expected struct AgentRecordingStartArgs with 16 elements"},
      {"\"display\"", kOne,
       "error: invalid recording_start arguments: invalid type: string \"display\", expected struct AgentRecordingStartArgs"},
  };
  // The argument text is printed on failure because the loop gives no other hint of which case
  // broke.
  for (const auto& c : cases) EXPECT_EQ(resolve(c.args, c.displays), c.expected) << c.args;
}

// Covers both spellings of the null, by key and by position. The table above holds the
// counterpart: the same 16-element array with an empty list in the twelfth place is accepted.
TEST(AgentRecordingTarget, RefusesANullCameraList) {
  for (const char* args : {R"({"cameraDeviceIds": null})",
                           "[null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null]"}) {
    auto read = read_recording_start_args(*json::parse(args));
    // Must be an ASSERT, as error() may not be called on a result that holds a value.
    ASSERT_FALSE(read) << args;
    EXPECT_EQ(read.error(), "invalid recording_start arguments: invalid type: null, expected a sequence") << args;
  }
}

TEST(AgentRecordingTarget, CarriesTheRemainingOptions) {
  // Dereferences both results without a check, so it suits only arguments that succeed. No window
  // lister is passed, which is fine as long as no text here has a targetId.
  const auto options = [](const char* text) {
    return *resolve_agent_recording_target(*read_recording_start_args(*json::parse(text)), kOne);
  };
  // With no arguments the optional features stay off, while the camera size is set even though no
  // camera is enabled.
  const auto plain = options("{}");
  EXPECT_EQ(plain.audio_source, fw::recording::AudioSource::None);
  EXPECT_FALSE(plain.show_cursor);
  EXPECT_FALSE(plain.camera_enabled);
  EXPECT_EQ(plain.camera_size, 200);
  EXPECT_TRUE(plain.extra_areas.empty());
  EXPECT_FALSE(plain.isolate_physical_input_telemetry);

  // These three lines fix the rule that a single id or a non-empty list enables the camera without
  // cameraEnabled, and that an empty list does not.
  EXPECT_TRUE(options(R"({"cameraDeviceId": "X"})").camera_enabled);
  EXPECT_FALSE(options(R"({"cameraDeviceIds": []})").camera_enabled);
  EXPECT_TRUE(options(R"({"cameraDeviceIds": ["a", "b"]})").camera_enabled);
  // The isolation flag is not in the arguments here; it follows from the cursor telemetry.
  EXPECT_TRUE(options(R"({"computerUseCursorTelemetry": true})").isolate_physical_input_telemetry);
  EXPECT_EQ(options(R"({"audioSource": "Both"})").audio_source, fw::recording::AudioSource::Both);
  // A variant may also be written as an object with one key and a null value, and must read the
  // same as the plain string.
  EXPECT_EQ(options(R"({"audioSource": {"Both": null}})").audio_source, fw::recording::AudioSource::Both);
  const auto full = options(R"({"showCursor": true, "microphoneDeviceId": "m", "microphoneVoiceProcessing": true,
      "recordOtherFramewellInstances": true, "recordSelf": true, "isolatePhysicalInputTelemetry": true})");
  // The last term checks the other direction: isolation was requested, yet the cursor telemetry
  // must stay off.
  EXPECT_TRUE(full.show_cursor && full.mic_voice_processing && full.record_other_instances && full.record_self &&
              full.isolate_physical_input_telemetry && !full.computer_use_cursor_telemetry);
  EXPECT_EQ(full.mic_device_id, "m");
}

TEST(AgentRecordingTarget, LabelsTheSourceWithoutChecking) {
  const auto label = [](const char* text, const std::vector<DisplayInfo>& displays) {
    // The "Screen <id>" text can only come from this function, so a label shows both which display
    // was picked and that the supplied naming was used.
    return recording_source_label(*read_recording_start_args(*json::parse(text)), displays,
                                  [](const DisplayInfo& d) { return "Screen " + std::to_string(d.display_id); });
  };
  // Resolution would refuse this combination and the empty area below; the label still answers for
  // both.
  EXPECT_EQ(label(R"({"targetId": 1, "displayIndex": 0})", kTwo), "Window capture");
  EXPECT_EQ(label(R"({"area": [0, 0, 0, 0]})", kTwo), "Area capture");
  EXPECT_EQ(label("{}", kTwo), "Screen 8");
  EXPECT_EQ(label("{}", kOne), "Screen 7");
  EXPECT_EQ(label(R"({"displayIndex": 0})", kTwo), "Screen 7");
  // Index 2 is past the end of two displays, so the fallback text counts from 1 and says 3. With
  // no displays at all the index becomes 0 and the text "Display 1".
  EXPECT_EQ(label(R"({"displayIndex": 2})", kTwo), "Display 3");
  EXPECT_EQ(label("{}", {}), "Display 1");
}

}  // namespace
}  // namespace fw::agent_bridge
