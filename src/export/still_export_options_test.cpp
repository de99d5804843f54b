// The still export's options record, its two refusals, the derived values, the file-name rules and
// the page query, as tables of cases.
#include "export/still_export_options.h"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

namespace fw::exports {
namespace {

// The six required fields without their braces, so that `with_required` can append more fields
// before closing the object.
constexpr const char* kRequired =
    R"("width": 640, "height": 360, "fps": 30, "duration_frames": 100, "output_filename": "", "format": "png")";

// Appended fields may repeat a required key, and the tables rely on the later one winning: adding
// `"fps": 0` reads as fps 0, not 30.
std::string with_required(const std::string& more) {
  return std::string("{") + kRequired + (more.empty() ? "" : ", " + more) + "}";
}

template <class T>
std::string opt(const std::optional<T>& v) {
  // A `float` prints in its shortest round-trip form, so 0.1 shows as "0.1"; a value widened to
  // `double` would show extra digits. An absent value prints "-".
  return v ? fmt::format("{}", *v) : "-";
}

// The fields, the two checks and the derived values of one reading, in one line.
std::string read_text(const std::string& text) {
  // Malformed JSON in a table row gives a text that no row expects, so a typing slip fails instead
  // of passing as a refusal.
  auto value = json::parse(text);
  if (!value) return "unparsable test input";
  auto o = StartBrowserSnapshotOptions::read_json(*value);
  if (!o) return "error: " + o.error();
  // The raw fields go into the line before the checks run, so a refused row still shows what was
  // read, such as start 250 beside the derived frame 99.
  std::string line = fmt::format("{}x{} fps {} frames {} name '{}' format {} q {} color {} start {}", o->width,
                                 o->height, o->fps, o->duration_frames, o->output_filename, o->format, opt(o->quality),
                                 opt(o->color_space), opt(o->start_frame));
  // Follows the command's order and stops at the first refusal. The row with width 0 and format
  // "gif" depends on this: it expects the dimension text, not the format one.
  if (auto dims = check_still_dimensions(*o); !dims) return line + " | " + dims.error();
  auto format = still_image_format(*o);
  if (!format) return line + " | " + format.error();
  const StillExportValues v = derive_still_export_values(*o, *format);
  return line + fmt::format(" | .{} duration {} frame {} {}", v.extension, v.page_duration, v.export_frame,
                            color_space_text(v.color_space));
}

// The reading of `kRequired` alone, with the three optional fields absent. The rows that expect
// `plain` claim that their extra keys change nothing.
constexpr const char* kFields = "640x360 fps 30 frames 100 name '' format png q - color - start -";

// Each row compares one whole line, so an unexpected change in any printed field fails it, not
// just the field the row is about. Rows starting with "error: " stop in the reader, rows ending in
// a refusal text stop in a check, and the others reach the derived values.
TEST(StillExportOptions, ReadsChecksAndDerivesAsOneTable) {
  struct Case {
    const char* what;
    std::string input;
    std::string expected;
  };
  const std::string plain = std::string(kFields) + " | .png duration 100 frame 0 srgb";
  // The size rows sit on the edges: 16384 × 32768 is 536,870,912, one pixel above the limit, and
  // its height is also one above the side limit. 32768 × 1 is refused for its side alone, and
  // 32767 × 16384 passes both limits.
  const Case cases[] = {
      {"required keys only", with_required(""), plain},
      {"unknown and camelCase keys are ignored", with_required(R"("outputFilename": "x", "startFrame": 3)"), plain},
      {"optionals as null are absent", with_required(R"("quality": null, "color_space": null, "start_frame": null)"),
       plain},
      {"quality as an integer and a fraction", with_required(R"("quality": 1)"),
       "640x360 fps 30 frames 100 name '' format png q 1 color - start - | .png duration 100 frame 0 srgb"},
      {"quality is a 32-bit float", with_required(R"("quality": 0.1)"),
       "640x360 fps 30 frames 100 name '' format png q 0.1 color - start - | .png duration 100 frame 0 srgb"},
      {"start frame beyond the end is the last frame", with_required(R"("start_frame": 250)"),
       "640x360 fps 30 frames 100 name '' format png q - color - start 250 | .png duration 100 frame 99 srgb"},
      {"duration 0 counts as 1, any start gives frame 0",
       with_required(R"("duration_frames": 0, "start_frame": 7)"),
       "640x360 fps 30 frames 0 name '' format png q - color - start 7 | .png duration 1 frame 0 srgb"},
      {"start inside", with_required(R"("start_frame": 42)"),
       "640x360 fps 30 frames 100 name '' format png q - color - start 42 | .png duration 100 frame 42 srgb"},
      {"P3 blanks and case", with_required(R"("color_space": " Display_P3 ")"),
       "640x360 fps 30 frames 100 name '' format png q - color  Display_P3  start - | .png duration 100 frame 0 "
       "display-p3"},
      {"other colour names are sRGB", with_required(R"("color_space": "rec2020")"),
       "640x360 fps 30 frames 100 name '' format png q - color rec2020 start - | .png duration 100 frame 0 srgb"},
      {"JPEG in capitals gives jpg", with_required(R"("format": "JPEG")"),
       "640x360 fps 30 frames 100 name '' format JPEG q - color - start - | .jpg duration 100 frame 0 srgb"},
      {"jpg", with_required(R"("format": "jpg")"),
       "640x360 fps 30 frames 100 name '' format jpg q - color - start - | .jpg duration 100 frame 0 srgb"},
      {"WebP", with_required(R"("format": "WebP")"),
       "640x360 fps 30 frames 100 name '' format WebP q - color - start - | .webp duration 100 frame 0 srgb"},
      // The two checks, dimensions first.
      {"zero width", with_required(R"("width": 0, "format": "gif")"),
       "0x360 fps 30 frames 100 name '' format gif q - color - start - | Invalid image export dimensions or frame rate"},
      {"zero fps", with_required(R"("fps": 0)"),
       "640x360 fps 0 frames 100 name '' format png q - color - start - | Invalid image export dimensions or frame "
       "rate"},
      {"2^29 pixels", with_required(R"("width": 16384, "height": 32768)"),
       "16384x32768 fps 30 frames 100 name '' format png q - color - start - | Invalid image export dimensions or "
       "frame rate"},
      {"a side above an X window's 32767", with_required(R"("width": 32768, "height": 1)"),
       "32768x1 fps 30 frames 100 name '' format png q - color - start - | Invalid image export dimensions or frame "
       "rate"},
      {"the largest window side", with_required(R"("width": 32767, "height": 16384)"),
       "32767x16384 fps 30 frames 100 name '' format png q - color - start - | .png duration 100 frame 0 srgb"},
      {"empty format", with_required(R"("format": "")"),
       "640x360 fps 30 frames 100 name '' format  q - color - start - | Unsupported image format"},
      {"gif", with_required(R"("format": "gif")"),
       "640x360 fps 30 frames 100 name '' format gif q - color - start - | Unsupported image format"},
      {"format with a blank", with_required(R"("format": "png ")"),
       "640x360 fps 30 frames 100 name '' format png  q - color - start - | Unsupported image format"},
      // Refusals of the reader.
      {"empty object", "{}", "error: missing field `width`"},
      {"format missing", R"({"width": 1, "height": 1, "fps": 1, "duration_frames": 1, "output_filename": ""})",
       "error: missing field `format`"},
      {"output_filename null", with_required(R"("output_filename": null)"),
       "error: invalid type: null, expected a string"},
      {"width as a float", with_required(R"("width": 640.5)"),
       "error: invalid type: floating point `640.5`, expected u32"},
      {"negative start frame", with_required(R"("start_frame": -1)"),
       "error: invalid value: integer `-1`, expected u32"},
      {"fps above u32", with_required(R"("fps": 4294967296)"),
       "error: invalid value: integer `4294967296`, expected u32"},
      {"quality as text", with_required(R"("quality": "high")"),
       "error: invalid type: string \"high\", expected f32"},
      {"colour space as a number", with_required(R"("color_space": 3)"),
       "error: invalid type: integer `3`, expected a string"},
  };
  // `EXPECT_EQ` lets the remaining rows run after a mismatch, and `what` names the row that
  // failed.
  for (const Case& c : cases) EXPECT_EQ(read_text(c.input), c.expected) << c.what;
}

// Runs naming and checking in sequence, as one rule: a row gives either the finished file name or,
// with a null `file`, a refusal.
TEST(StillExportOptions, NamesFollowTheExtensionAndBareNameRules) {
  // `tm_year` counts from 1900 and `tm_mon` from 0, so month 11 is December and the stamp reads
  // 20261206_090503. The single-digit day, hour, minute and second show that each is padded to two
  // digits.
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 6;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 3;
  struct Case {
    const char* name;
    const char* extension;
    const char* file;  // the file name; null when the name is refused
  };
  // "." and ".." are accepted here because the extension turns them into the ordinary names
  // "..png" and "...png". A slash survives the completion, so those rows are refused, even
  // "x.png/" where it comes last.
  const Case cases[] = {
      {"cover.png", "png", "cover.png"},
      {"coverpng", "png", "coverpng"},  // bytes compared without the dot
      {"cover.PNG", "png", "cover.PNG.png"},
      {"cover.jpeg", "jpg", "cover.jpeg.jpg"},
      {"cover", "webp", "cover.webp"},
      {"png", "png", "png"},
      {".", "png", "..png"},
      {"..", "png", "...png"},
      {"", "jpg", "snapshot_20261206_090503.jpg"},
      {"../x.png", "png", nullptr},
      {"sub/x.png", "png", nullptr},
      {"/tmp/x.png", "png", nullptr},
      {"x.png/", "png", nullptr},  // becomes "x.png/.png"
  };
  for (const Case& c : cases) {
    const std::string file = still_image_file_name(c.name, c.extension, local);
    // Checks the completed name, not the input; checking `c.name` would refuse ".", ".." and the
    // empty name, which this table expects to pass.
    const auto bare = check_bare_file_name(file);
    if (c.file == nullptr) {
      // An assertion that stops the test, because reading `error()` from a result that holds a
      // value is undefined.
      ASSERT_FALSE(bare) << c.name << " gave " << file;
      EXPECT_EQ(bare.error(), "Image output filename must be a filename, not a path");
    } else {
      EXPECT_TRUE(bare) << c.name;
      EXPECT_EQ(file, c.file) << c.name;
    }
  }
}

// The capitals rows need the lower-casing, while " 1" and "yes " would turn the flag on if blanks
// were trimmed. Unset and empty both leave it off.
TEST(StillExportOptions, DebugFlagIsLowerCasedButNotTrimmed) {
  const std::pair<const char*, bool> cases[] = {
      {"1", true},    {"on", true},     {"YES", true},   {"True", true}, {nullptr, false}, {"", false},
      {" 1", false},  {"yes ", false},  {"0", false},    {"debug", false},
  };
  // A null pointer must not be streamed as text, so the unset case gets a label of its own.
  for (const auto& [value, on] : cases) EXPECT_EQ(render_debug_flag(value), on) << (value ? value : "unset");
}

TEST(StillExportOptions, PageQueryKeepsItsKeyOrder) {
  // The start frame lies beyond the 100 frames and `fps` replaces the 30 of the required fields,
  // so the query has to show the clamped frame 99 and the overriding 24.
  auto value = json::parse(with_required(R"("start_frame": 250, "fps": 24)"));
  // The later lines dereference both results, so a failed parse or read has to end the test here.
  ASSERT_TRUE(value);
  auto options = StartBrowserSnapshotOptions::read_json(*value);
  ASSERT_TRUE(options);
  const StillExportValues values = derive_still_export_values(*options, ImageFormat::png);
  EXPECT_EQ(still_render_page_query(*options, values, false, 7),
            "render=true&frame=99&width=640&height=360&fps=24&durationInFrames=100&settle=fast&renderSession=7&mode=image");
  // The largest 64-bit session number would come out changed if it were narrowed or treated as
  // signed on its way into the query. The same call covers the debug flag, which changes `settle`
  // and nothing else.
  EXPECT_EQ(still_render_page_query(*options, values, true, 18446744073709551615u),
            "render=true&frame=99&width=640&height=360&fps=24&durationInFrames=100&settle=balanced"
            "&renderSession=18446744073709551615&mode=image");
}

}  // namespace
}  // namespace fw::exports
