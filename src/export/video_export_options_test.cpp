// The video export options record: both wire forms, defaults, refusal texts and their order, the
// derived values, and the refusals as the router answers them.
#include "export/video_export_options.h"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "export/export_commands.h"
#include "export/export_test_support.h"

namespace fw::exports {
namespace {

// The six required keys without braces, so that a case can append further keys. A case that
// repeats one of these keys overrides it, because the parsed object keeps the last value.
constexpr const char* kRequired =
    R"("width": 1920, "height": 1080, "fps": 30, "duration_frames": 300, "output_filename": "", "has_audio": true)";

std::string with_required(const std::string& more) {
  // The comma is added only when there is more text; a trailing one would make the JSON unparsable
  // and hide the behaviour under test.
  return std::string("{") + kRequired + (more.empty() ? "" : ", " + more) + "}";
}

// An absent value prints as "-", which keeps it apart from a given 0, false or empty list.
template <class T>
std::string opt(const std::optional<T>& v) {
  return v ? fmt::format("{}", *v) : "-";
}

// The fields and derived values a case can change, in one line.
std::string summary(const StartCompositionRenderOptions& o) {
  // Derived values are printed beside the raw viewport optionals, so a case can tell a viewport
  // that was given from one filled in from the encoded size.
  const VideoExportDerived d = derive_video_export_values(o);
  return fmt::format(
      "{}x{} fps {} frames {} name '{}' audio {} | vp {}x{} given {}/{} | src {}/{} start {} | rate {} ch {} | "
      "bps {} canvas {} variant {} color {} mix {} sources {}",
      o.width, o.height, o.fps, o.duration_frames, o.output_filename, o.has_audio, d.viewport_width,
      d.viewport_height, opt(o.viewport_width), opt(o.viewport_height), d.source_fps, d.source_frame_count,
      d.source_start_frame, d.sample_rate, d.num_channels, opt(o.video_bitrate_bps), opt(o.webcodecs_canvas),
      opt(o.renderer_variant), opt(o.color_space), opt(o.webcodecs_audio_mix_duration_seconds),
      o.webcodecs_audio_sources ? std::to_string(o.webcodecs_audio_sources->size()) : "-");
}

// Turns either outcome into one string: the summary, or the refusal after "error: ". Text that is
// not JSON gets its own wording, so a typing slip in a case cannot pass for a refusal by the
// record reader.
std::string read_text(const std::string& text) {
  auto value = json::parse(text);
  if (!value) return "unparsable test input";
  auto options = StartCompositionRenderOptions::read_json(*value);
  return options ? summary(*options) : "error: " + options.error();
}

// What the required keys alone give: viewport and source values fall back to 1920x1080, 30 and
// 300, the audio format to 48000 Hz and 2 channels, and the plain optionals stay absent.
constexpr const char* kDefaults =
    "1920x1080 fps 30 frames 300 name '' audio true | vp 1920x1080 given -/- | src 30/300 start 0 | rate 48000 ch 2 | "
    "bps - canvas - variant - color - mix - sources -";

// 23 values in declared order; `last` replaces the final position's text.
std::string positional(int count) {
  // Holds 25 entries, two more than the record has fields, so the array can be built too short and
  // too long as well as exact. `count` must not exceed 25. The four nulls after the first false
  // fall on optional fields that the summary does not print.
  const char* values[] = {"1280", "720", "1280", "720", "60", "120", "30", "60", "10", "\"out.mp4\"", "8000000",
                          "false", "null", "null", "null", "null", "\"native-retry\"", "false", "44100", "1",
                          "\"p3\"", "2", "[]", "null", "null"};
  std::string text = "[";
  // The separator goes before each value but the first, so no count leaves a trailing comma.
  for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::string(values[i]);
  return text + "]";
}

// Shared by the positional case and the keyed one, which proves that both forms read to the same
// record. Source start 10 lies below the 60 source frames and so is not clamped.
constexpr const char* kPositional =
    "1280x720 fps 60 frames 120 name 'out.mp4' audio false | vp 1280x720 given 1280/720 | src 30/60 start 10 | "
    "rate 44100 ch 1 | bps 8000000 canvas false variant native-retry color p3 mix 2 sources 0";

// Keeps accepted forms and refusals in one table, since both come back as one line of text. The
// wording of a refusal is compared in full, so changing a message or the order of the checks fails
// here.
TEST(VideoExportOptions, ReadsBothFormsWithDefaultsAndExactRefusals) {
  struct Case {
    const char* what;
    std::string input;
    std::string expected;
  };
  // Two orders decide which refusal is seen. Values are read in byte order of their keys, so
  // "fps": 1.5 is reported before "width": "wide". Missing keys are looked for after that, in
  // declared order, so {"width": 1.5} reports the float and not the absent height.
  const Case cases[] = {
      {"required keys only", with_required(""), kDefaults},
      {"unknown and camelCase keys are ignored", with_required(R"("extra": [1], "sampleRate": 8000)"), kDefaults},
      {"optionals as null are absent",
       with_required(R"("viewport_width": null, "viewport_height": null, "source_fps": null, "webcodecs_canvas": null,
                        "renderer_variant": null, "sample_rate": null, "num_channels": null, "color_space": null,
                        "webcodecs_audio_sources": null, "video_bitrate_bps": null, "source_start_frame": null)"),
       kDefaults},
      {"one viewport value given",
       with_required(R"("viewport_width": null, "viewport_height": 720)"),
       "1920x1080 fps 30 frames 300 name '' audio true | vp 1920x720 given -/720 | src 30/300 start 0 | rate 48000 "
       "ch 2 | bps - canvas - variant - color - mix - sources -"},
      {"integer mix duration and full-range bit rate",
       with_required(R"("webcodecs_audio_mix_duration_seconds": 3, "video_bitrate_bps": 18446744073709551615)"),
       "1920x1080 fps 30 frames 300 name '' audio true | vp 1920x1080 given -/- | src 30/300 start 0 | rate 48000 "
       "ch 2 | bps 18446744073709551615 canvas - variant - color - mix 3 sources -"},
      {"a well-formed audio source",
       with_required(R"("webcodecs_audio_sources": [{"audioPath": "/a.wav", "outputStartSeconds": 0,
                        "sourceStartSeconds": 1, "durationSeconds": 2.5, "volume": 1}])"),
       "1920x1080 fps 30 frames 300 name '' audio true | vp 1920x1080 given -/- | src 30/300 start 0 | rate 48000 "
       "ch 2 | bps - canvas - variant - color - mix - sources 1"},
      {"23 positional values", positional(23), kPositional},
      {"the equivalent object",
       R"({"width": 1280, "height": 720, "viewport_width": 1280, "viewport_height": 720, "fps": 60,
           "duration_frames": 120, "source_fps": 30, "source_duration_frames": 60, "source_start_frame": 10,
           "output_filename": "out.mp4", "video_bitrate_bps": 8000000, "webcodecs_canvas": false,
           "renderer_variant": "native-retry", "has_audio": false, "sample_rate": 44100, "num_channels": 1,
           "color_space": "p3", "webcodecs_audio_mix_duration_seconds": 2, "webcodecs_audio_sources": []})",
       kPositional},
      // Refusals.
      {"22 positional values", positional(22),
       "error: invalid length 22, expected struct StartCompositionRenderOptions with 23 elements"},
      {"24 positional values", positional(24), "error: invalid length 24, expected fewer elements in array"},
      {"neither object nor array", R"("options")",
       "error: invalid type: string \"options\", expected struct StartCompositionRenderOptions"},
      {"empty object", "{}", "error: missing field `width`"},
      {"camelCase in place of duration_frames",
       R"({"width": 1, "height": 1, "fps": 30, "durationFrames": 300, "output_filename": "", "has_audio": false})",
       "error: missing field `duration_frames`"},
      {"missing keys are named in declared order, not byte order",
       R"({"width": 1, "height": 1, "fps": 30, "duration_frames": 3})", "error: missing field `output_filename`"},
      {"output_filename null", with_required(R"("output_filename": null)"),
       "error: invalid type: null, expected a string"},
      {"fps as a float", with_required(R"("fps": 30.0)"),
       "error: invalid type: floating point `30.0`, expected u32"},
      {"negative width", with_required(R"("width": -1)"), "error: invalid value: integer `-1`, expected u32"},
      {"height above u32", with_required(R"("height": 4294967296)"),
       "error: invalid value: integer `4294967296`, expected u32"},
      {"invalid values met in byte order of the keys",
       with_required(R"("width": "wide", "fps": 1.5)"),
       "error: invalid type: floating point `1.5`, expected u32"},
      {"a wrong type for an optional", with_required(R"("webcodecs_canvas": "yes")"),
       "error: invalid type: string \"yes\", expected a boolean"},
      {"a malformed audio source fails the record",
       with_required(R"("webcodecs_audio_sources": [{"audioPath": "/a.wav"}])"),
       "error: missing field `outputStartSeconds`"},
      {"an error before a missing key wins", R"({"width": 1.5})",
       "error: invalid type: floating point `1.5`, expected u32"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_text(c.input), c.expected) << c.what;
}

// A repeated key: the parsed object keeps the last value.
TEST(VideoExportOptions, NullRequiredFlagAndRepeatedKeys) {
  // The null stands on a required flag: it is refused as a wrong type and not treated as a missing
  // key, unlike null on an optional field.
  EXPECT_EQ(read_text(R"({"width": 1, "height": 1, "fps": 1, "duration_frames": 1, "output_filename": "a",
                          "has_audio": null})"),
            "error: invalid type: null, expected a boolean");
  // The first 47 characters end just after "audio true", which is enough to see the name. That key
  // occurs three times here, as "" from the required keys, then "first.mp4", then "x".
  EXPECT_EQ(read_text(with_required(R"("output_filename": "first.mp4", "output_filename": "x")")).substr(0, 47),
            "1920x1080 fps 30 frames 300 name 'x' audio true");
}

// Goes through the reader and then the derivation, so the fallback from source count to duration
// is exercised together with the clamp.
TEST(VideoExportOptions, SourceStartFrameIsClampedToTheLastSourceFrame) {
  struct Case {
    std::string more;
    std::uint32_t start;
  };
  // The second row guards the subtraction against wrapping at a count of 0. The last one uses the
  // largest 32-bit number for both values, where the last frame is 4294967295 − 1.
  const Case cases[] = {
      {R"("source_start_frame": 500, "source_duration_frames": 100)", 99},
      {R"("source_start_frame": 500, "source_duration_frames": 0)", 0},
      {R"("source_start_frame": 500)", 299},  // count falls back to duration_frames
      {R"("source_start_frame": 42, "source_duration_frames": 100)", 42},
      {R"("source_start_frame": 4294967295, "source_duration_frames": 4294967295)", 4294967294u},
  };
  for (const Case& c : cases) {
    auto value = json::parse(with_required(c.more));
    // Stops the test before the dereference that follows; an empty result here would be a mistake
    // in the case's JSON.
    ASSERT_TRUE(value);
    auto options = StartCompositionRenderOptions::read_json(*value);
    // The streamed error is evaluated only when the assertion fails, which is when an error exists
    // to be read.
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(derive_video_export_values(*options).source_start_frame, c.start) << c.more;
  }
}

// The pairs sit close to the rule's edges: "..." passes while ".." fails, a leading dot is fine,
// and a slash is refused wherever it stands, even as the last character.
TEST(VideoExportOptions, OutputFilenameMustBeABareName) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},       {"clip.mp4", true}, {"...", true},  {".hidden.mp4", true}, {"a b.mp4", true},
      {"/tmp/x.mp4", false}, {"a/b.mp4", false}, {"dir/", false}, {".", false}, {"..", false},
  };
  for (const auto& [name, ok] : cases) {
    auto checked = check_video_output_filename(name);
    EXPECT_EQ(checked.has_value(), ok) << name;
    // The text is read only on a refusal, since a passing check holds no error.
    if (!checked) {
      EXPECT_EQ(checked.error(), "Video output filename must be a filename, not a path") << name;
    }
  }
}

// The router reads "options" with the registered reader and words its refusals itself, before the
// command runs (no session opens).
TEST(VideoExportOptions, RouterRefusesBadOptionsBeforeTheCommand) {
  testing::RouterRig rig;
  // Registration has to succeed first, or the calls below would be answered for an unknown command
  // and not for bad options.
  ASSERT_TRUE(register_commands(rig.router, ExportHost{}));
  // Covers the stages in turn: the options key missing, a record lacking a field, a value that is
  // no record, and a field of the wrong type. The reader's own message appears unchanged after the
  // router's prefix.
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "error: command start_composition_render missing required key options"},
      {R"({"options": {"width": 1}})",
       "error: invalid args `options` for command `start_composition_render`: missing field `height`"},
      {R"({"options": 7})",
       "error: invalid args `options` for command `start_composition_render`: invalid type: integer `7`, "
       "expected struct StartCompositionRenderOptions"},
      {std::string(R"({"options": )") + with_required(R"("fps": 30.0)") + "}",
       "error: invalid args `options` for command `start_composition_render`: invalid type: floating point "
       "`30.0`, expected u32"},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(rig.call("start_composition_render", args), expected) << args;
  // Finishing afterwards reports that no session is active, which shows that none of the refused
  // calls had opened one.
  EXPECT_EQ(rig.call("finish_composition_render"), "error: No active composition render session");
}

}  // namespace
}  // namespace fw::exports
