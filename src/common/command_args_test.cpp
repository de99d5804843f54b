/*
 * Checks the argument layer from the outside: exact error texts, the refusal of raw bodies, and
 * the values read for each supported kind of type. Bodies are parsed from literal JSON or built in
 * code, then wrapped in Args and read by key. Errors are compared as whole strings, so a change of
 * wording in the readers shows up here too.
 */
#include "common/command_args.h"

#include <gtest/gtest.h>

namespace fw::command {
namespace {

// Dereferences the parse result unchecked, so `text` must be valid JSON.
json::Value object(std::string_view text) { return *json::parse(text); }

// The router's argument errors, one per way a key can fail.
TEST(CommandArgs, ErrorTexts) {
  struct Case {
    const char* command;
    const char* body;
    // Type-erased so that one table can mix reads of different types.
    std::function<std::string(const Args&)> read;
    const char* expected;
  };
  // This and the next two build a read for one key and type; it answers "ok" on success and the
  // error text otherwise, so both outcomes fit one expected string.
  const auto text = [](const char* key) {
    return [key](const Args& a) { auto v = a.required<std::string>(key); return v ? "ok" : v.error(); };
  };
  const auto uint32 = [](const char* key) {
    return [key](const Args& a) { auto v = a.required<std::uint32_t>(key); return v ? "ok" : v.error(); };
  };
  const auto bytes = [](const char* key) {
    return [key](const Args& a) { auto v = a.required<Bytes>(key); return v ? "ok" : v.error(); };
  };
  // Keys match by exact case, so "Path" does not supply "path". An explicit null counts as present
  // and reaches the reader, which names the type it wanted, whereas a body that is itself null
  // holds no keys. For u32, 4294967296 is one past the largest value, and 3.0 is refused for being
  // a floating point number although it is whole. In the byte list 0 and 255 pass and 256 is the
  // first value too large.
  const Case cases[] = {
      {"open_path", R"({})", text("path"), "command open_path missing required key path"},
      {"open_path", R"({"Path": "/a"})", text("path"), "command open_path missing required key path"},
      {"open_path", R"({"path": null})", text("path"),
       "invalid args `path` for command `open_path`: invalid type: null, expected a string"},
      {"open_path", R"(null)", text("path"), "command open_path missing required key path"},
      {"close_camera_preview", R"({"index": -1})", uint32("index"),
       "invalid args `index` for command `close_camera_preview`: invalid value: integer `-1`, expected u32"},
      {"close_camera_preview", R"({"index": 4294967296})", uint32("index"),
       "invalid args `index` for command `close_camera_preview`: invalid value: integer `4294967296`, expected u32"},
      {"close_camera_preview", R"({"index": 3.0})", uint32("index"),
       "invalid args `index` for command `close_camera_preview`: invalid type: floating point `3.0`, expected u32"},
      {"close_camera_preview", R"({"index": 3, "extra": true})", uint32("index"), "ok"},
      {"cache_put", R"({"webpBytes": "UklGRg=="})", bytes("webpBytes"),
       "invalid args `webpBytes` for command `cache_put`: invalid type: string \"UklGRg==\", expected a sequence"},
      {"cache_put", R"({"webpBytes": [0, 255, 256]})", bytes("webpBytes"),
       "invalid args `webpBytes` for command `cache_put`: invalid value: integer `256`, expected u8"},
      {"cache_put", R"({"webpBytes": [82, 73]})", bytes("webpBytes"), "ok"},
  };
  for (const Case& c : cases) {
    // Named because Args keeps a pointer to it; the constructor taking a temporary is deleted.
    const json::Value body = object(c.body);
    EXPECT_EQ(c.read(Args(c.command, body)), c.expected) << c.command << " " << c.body;
  }
}

// Covers both ways to a raw body, a Body holding Bytes and Args::raw. optional() fails as well: a
// raw body is an error there, not an absent key.
TEST(CommandArgs, RawBodyRefusesEveryKey) {
  const Body body = Bytes{1, 2, 3};
  const Args args("start_recording", body);
  const char* expected = "command start_recording expected a value for key options but the IPC call used a bytes payload";
  EXPECT_EQ(args.required<json::Value>("options").error(), expected);
  EXPECT_EQ(args.optional<json::Value>("options").error(), expected);
  EXPECT_EQ(Args::raw("start_recording").required<bool>("options").error(), expected);
}

TEST(CommandArgs, ReadsTypedValues) {
  // The numbers sit on the limits of their types: the largest uint64, the smallest int64 and the
  // largest uint16.
  const Body body = object(R"({"x": 10, "y": -2.5, "cleanup": null, "flag": false, "count": 18446744073709551615,
                               "delta": -9223372036854775808, "small": 65535, "names": ["a", "b"],
                               "extra": {"k": [1]}, "options": {"fps": 30}})");
  const Args args("get_window_under_cursor", body);
  // An integer in the JSON is accepted where a double is asked for.
  EXPECT_EQ(args.required<double>("x"), 10.0);
  EXPECT_EQ(args.required<double>("y"), -2.5);
  // value() opens the expected; the optional inside is empty for a null key and for an absent one
  // alike, while a stored false stays distinct from both.
  EXPECT_EQ(args.optional<bool>("cleanup").value(), std::optional<bool>());
  EXPECT_EQ(args.optional<bool>("absent").value(), std::optional<bool>());
  EXPECT_EQ(args.optional<bool>("flag").value(), std::optional<bool>(false));
  EXPECT_EQ(args.required<std::uint64_t>("count"), 18446744073709551615u);
  EXPECT_EQ(args.required<std::int64_t>("delta"), INT64_MIN);
  EXPECT_EQ(args.required<std::uint16_t>("small"), 65535);
  // The same key that fits uint64 is out of range for int32, so the target type sets the limits.
  EXPECT_EQ(args.required<std::int32_t>("count").error(),
            "invalid args `count` for command `get_window_under_cursor`: invalid value: integer "
            "`18446744073709551615`, expected i32");
  EXPECT_EQ(args.required<std::vector<std::string>>("names"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(json::write(*args.required<json::Value>("extra")), R"({"k":[1]})");

  // Values built in code hold non-negative numbers as signed integers; they read the same.
  const json::Value built = {{"index", 3}, {"negative", -3}};
  // Args is a temporary here but `built` is named and outlives it, as the borrowed pointer
  // requires.
  EXPECT_EQ(Args("close_camera_preview", built).required<std::uint32_t>("index"), 3u);
  EXPECT_EQ(Args("close_camera_preview", built).required<std::uint32_t>("negative").error(),
            "invalid args `negative` for command `close_camera_preview`: invalid value: integer `-3`, expected u32");

  // A named record through its reader; the reader's text follows the prefix.
  struct Options {
    std::uint32_t fps = 0;
    bool show_cursor = false;
  };
  // The body's options hold only fps, so reading gets past the first field and fails on
  // show_cursor.
  static const auto reader = json::RecordReader<Options>("RecordingOptions", json::UnknownKeys::Ignore)
                                 .required("fps", &Options::fps)
                                 .required("show_cursor", &Options::show_cursor);
  EXPECT_EQ(args.required<Options>("options", reader).error(),
            "invalid args `options` for command `get_window_under_cursor`: missing field `show_cursor`");
}

}  // namespace
}  // namespace fw::command
