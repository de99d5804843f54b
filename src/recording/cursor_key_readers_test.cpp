/*
 * Feeds literal JSON, hand-made sample lists and temporary folders to the recording's side-file
 * readers and compares what comes back as short strings. The parser and thinning tests work in
 * memory. The loader tests write side files and metadata under fixed names into one folder, where
 * each load sees what the writes before it left there, so the order of steps matters. The last
 * test puts unusual entries in place of the files and also checks time and memory.
 */
#include "recording/cursor_key_readers.h"

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/hostile_files_test_support.h"
#include "common/json.h"
#include "common/read_limits.h"

namespace fw::recording {
namespace {

namespace fs = std::filesystem;

// Each instance owns a fresh folder and deletes it with its content at scope end, so files of one
// test or block cannot leak into the next.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/fw-readers-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path); }
  // The temporary stream closes at the end of its statement, so the text is flushed before the
  // path is returned. Writing the same name again truncates the file, which later steps use to
  // replace its content.
  fs::path write(const char* name, const std::string& text) const {
    std::ofstream(path / name, std::ios::binary) << text;
    return path / name;
  }
};

// Flattens a result into one string so that a table row can hold either outcome: samples joined
// with ";" or the error behind "error: ". An empty array gives an empty string.
std::string parse_cursor(const std::string& text) {
  auto parsed = parse_cursor_positions(text);
  if (!parsed) return "error: " + parsed.error();
  std::string out;
  for (const auto& p : *parsed) {
    // An absent cursor type and an explicit null both print "-".
    out += fmt::format("{},{},{},{},{};", p.x, p.y, p.timestamp, p.event_type, p.cursor_type.value_or("-"));
  }
  return out;
}

// The accepted forms of a pointer sample and the reader's refusals, with where reading stopped.
TEST(CursorReader, FormsAndRefusals) {
  // The text before the value is 33 characters long, so the value starts at column 34. Numbers are
  // refused one past their end ("-1" fills 34 and 35, error at 36), a string at its closing quote
  // (37 for "12" with quotes) and a nested array at its opening bracket (34).
  const auto one = [](const std::string& ts) {
    return R"([{"x": 1, "y": 2.5, "timestamp": )" + ts + R"(, "event_type": "position"}])";
  };
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {one("1234.5"), "1,2.5,1235,position,-;"},
      {one("1234.4"), "1,2.5,1234,position,-;"},
      {one("-0"), "1,2.5,0,position,-;"},
      {one("18446744073709551615"), "1,2.5,18446744073709551615,position,-;"},
      {one("-1"), "error: millisecond timestamp cannot be negative: line 1, column 36"},
      {one("-1.5"), "error: millisecond timestamp must be finite and non-negative: line 1, column 38"},
      {one("-1e30"), "error: millisecond timestamp must be finite and non-negative: line 1, column 39"},
      {one("1e20"), "error: millisecond timestamp exceeds u64 range: line 1, column 38"},
      {one("\"12\""), "error: invalid type: string \"12\", expected a non-negative millisecond timestamp: line 1, column 37"},
      {one("[1]"), "error: invalid type: sequence, expected a non-negative millisecond timestamp: line 1, column 34"},
      {R"([[1, 2, 3, "mouseDown"], [4, 5, 6, "mouseUp", "hand"], {"x": 0, "y": 0, "timestamp": 7, "event_type": "position", "cursor_type": null, "extra": {"a": [1, {"b": 2}]}}])",
       "1,2,3,mouseDown,-;4,5,6,mouseUp,hand;0,0,7,position,-;"},
      {"[[1, 2, 3]]", "error: invalid length 3, expected struct CursorPosition with 5 elements: line 1, column 10"},
      {R"([[1, 2, 3, "a", null, 9]])", "error: invalid length 6, expected fewer elements in array: line 1, column 24"},
      {R"([{"x": 1, "y": 2, "timestamp": 3}])", "error: missing field `event_type`: line 1, column 33"},
      {R"([{"x": 1, "x": 2}])", "error: duplicate field `x`: line 1, column 13"},
      {R"([{"x": true}])", "error: invalid type: boolean `true`, expected f64: line 1, column 11"},
      {"[5]", "error: invalid type: integer `5`, expected struct CursorPosition: line 1, column 3"},
      {"{}", "error: invalid type: map, expected a sequence: line 1, column 1"},
      {" [] ", ""},
      {"[] x", "error: syntax error while parsing value - unexpected end of input; expected end of input: line 1, column 4"},
  };
  // Rows are compared in full except syntax errors. For those only the beginning and the presence
  // of a position are checked, so the wording and the column in that row are not enforced.
  for (const Case& c : cases) {
    const std::string got = parse_cursor(c.text);
    if (c.expected.starts_with("error: syntax")) {
      EXPECT_TRUE(got.starts_with("error: syntax error")) << c.text << " -> " << got;
      EXPECT_NE(got.find("line 1, column"), std::string::npos) << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.text;
    }
  }
}

// Key records are stricter than pointer samples: a fractional timestamp is refused instead of
// rounded, and the array form needs five elements even when the fourth is null. The first record
// holds the largest u16 key code and u32 modifiers; 65536 is one too many.
TEST(KeyReader, FormsAndRefusals) {
  auto ok = parse_key_events(R"([{"timestamp": 5, "event_type": "keyDown", "key_code": 65535, "key_char": null, "modifiers": 4294967295},
      [6, "keyUp", 0, "a", 0]])");
  // Asserted, not expected, because the following lines dereference the result.
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->size(), 2u);
  EXPECT_FALSE((*ok)[0].key_char);
  EXPECT_EQ((*ok)[1].key_char, "a");
  EXPECT_EQ(parse_key_events(R"([{"timestamp": 1, "event_type": "keyUp", "key_code": 65536, "modifiers": 0}])").error(),
            "invalid value: integer `65536`, expected u16: line 1, column 59");
  EXPECT_EQ(parse_key_events(R"([{"timestamp": 1.5}])").error(), "invalid type: floating point `1.5`, expected u64: line 1, column 19");
  EXPECT_EQ(parse_key_events(R"([[1, "keyUp", 2, null]])").error(),
            "invalid length 4, expected struct KeyEvent with 5 elements: line 1, column 22");
}

// Press and release always survive with the position before them; dense motion thins to one sample
// per 4 ms and 0.25 points.
TEST(CursorThinning, KeepsClicksAndThinsMotion) {
  // Prints each surviving sample as x@timestamp, with "!" marking anything that is not a plain
  // position.
  const auto run = [](std::vector<CursorPosition> in) {
    std::string out;
    for (const auto& p : thin_cursor_positions(in)) out += fmt::format("{}@{}{};", p.x, p.timestamp, p.event_type == "position" ? "" : "!");
    return out;
  };
  // Nothing moves, yet the sample at 3 ms survives: the last one held back is emitted when the
  // list ends.
  EXPECT_EQ(run({{0, 0, 0, "position"}, {0, 0, 1, "position"}, {0, 0, 2, "position"}, {0, 0, 3, "position"}}), "0@0;0@3;");
  // The sample at 1 ms is replaced by the one at 2 ms while both are held, so only the latter is
  // written before the press.
  EXPECT_EQ(run({{0, 0, 0, "position"}, {1, 0, 1, "position"}, {2, 0, 2, "position"}, {2, 0, 5, "mouseDown"}}),
            "0@0;2@2;2@5!;");
  // 3 ms later is held even after 100 points; the next far enough one comes after it.
  EXPECT_EQ(run({{0, 0, 0, "position"}, {100, 0, 3, "position"}, {200, 0, 4, "position"}}), "0@0;100@3;200@4;");
  // A held sample at the last emitted sample's time is dropped.
  EXPECT_EQ(run({{0, 0, 0, "position"}, {0.1, 0, 0, "position"}, {5, 0, 4, "position"}}), "0@0;5@4;");

  // 1000 samples, four per timestamp: the held sample shares the last emitted time and is dropped.
  std::vector<CursorPosition> dense;
  // Integer division groups the samples by four: i = 4 to 7 all give x = 1 at 4 ms. The 250 groups
  // lie 4 ms and 1 point apart, just enough in time for one of each group to survive.
  for (int i = 0; i < 1000; ++i) dense.push_back({static_cast<double>(i / 4), 0, static_cast<std::uint64_t>(i / 4 * 4), "position"});
  EXPECT_EQ(thin_cursor_positions(dense).size(), 250u);
}

// The file and its metadata: not-found text, space and offset rules, and their fallbacks.
TEST(CursorLoader, MetadataSpaceAndOffset) {
  TempDir dir;
  // Checked before anything is written: a missing cursor file is an error, while a missing key
  // file below counts as zero events.
  EXPECT_EQ(load_cursor_data(dir.path / "cursors.json").error(),
            "Cursor data file not found: " + (dir.path / "cursors.json").string());
  EXPECT_EQ(json::write(json::Value(load_key_data(dir.path / "keys.json")->size())), "0");

  std::string samples = "[";
  // The same grouping as in the thinning test, shifted by 1000 ms, so timestamps run from 1000 to
  // 1996 and 250 samples survive without an offset.
  for (int i = 0; i < 1000; ++i) {
    samples += fmt::format("{}{{\"x\": {}, \"y\": 0, \"timestamp\": {}, \"event_type\": \"position\"}}", i ? "," : "",
                           i / 4, 1000 + i / 4 * 4);
  }
  samples += "]";
  const fs::path cursors = dir.write("cursors.json", samples);
  // The rows pin the fallbacks. An offset of 1500 leaves 1500 to 1996, which is 496 / 4 + 1 = 125
  // groups, the first moved to 0. A box with a zero side is passed over for the top-level sizes,
  // where a height of 0 is accepted and a non-number gives the default. A negative offset, or one
  // of 2^63, counts as 0.
  struct Case {
    const char* metadata;  // nullptr: no metadata file
    std::string expected;  // "<width>x<height> first=<ts> kept=<n>" or an error
  } cases[] = {
      {nullptr, "1920x1080 first=1000 kept=250"},
      {R"({"cursor_union_box": null, "width": 800, "height": 0, "timing": {"first_video_frame_ms": 1500}})", "800x0 first=0 kept=125"},
      {R"({"cursor_union_box": {"width": 0, "height": 5}, "width": "wide", "height": 700.5})", "1920x700.5 first=1000 kept=250"},
      {R"({"cursor_union_box": {"width": 3000, "height": 1200}, "width": 10, "timing": {"first_video_frame_ms": -3}})", "3000x1200 first=1000 kept=250"},
      {R"({"timing": {"first_video_frame_ms": 9223372036854775808}})", "1920x1080 first=1000 kept=250"},
      {"not json", "error: Failed to parse metadata: "},
  };
  for (const Case& c : cases) {
    // Removed first so that the row without metadata does not read the file of an earlier row.
    fs::remove(dir.path / "metadata.json");
    if (c.metadata) dir.write("metadata.json", c.metadata);
    auto data = load_cursor_data(cursors);
    // An empty list prints first=0, which keeps front() from being called on an empty vector.
    const std::string got = data ? fmt::format("{}x{} first={} kept={}", data->width, data->height,
                                               data->positions.empty() ? 0 : data->positions.front().timestamp,
                                               data->positions.size())
                                 : "error: " + data.error();
    if (c.expected.starts_with("error: ")) {
      EXPECT_TRUE(got.starts_with(c.expected)) << got;
    } else {
      EXPECT_EQ(got, c.expected) << (c.metadata ? c.metadata : "no metadata");
    }
  }
  // The key reader counts unreadable metadata as empty: offset 0.
  const fs::path keys = dir.write("keys.json", R"([{"timestamp": 3, "event_type": "keyDown", "key_code": 1, "modifiers": 0}])");
  // The folder still holds "not json" as metadata from the last table row; this check depends on
  // that row staying last.
  ASSERT_TRUE(load_key_data(keys));
  EXPECT_EQ(load_key_data(keys)->front().timestamp, 3u);
  dir.write("keys.json", "[{]");
  EXPECT_TRUE(load_key_data(keys).error().starts_with("Failed to parse key data: syntax error"));
  // The byte 0xFF cannot occur in UTF-8. The metadata is still broken here too, so the expected
  // text also shows that a bad cursor file is reported ahead of bad metadata.
  dir.write("cursors.json", "[\xff]");
  EXPECT_EQ(load_cursor_data(cursors).error(), "Failed to read cursor data: stream did not contain valid UTF-8");
}

// A side file or its metadata that is a link to /dev/zero, a FIFO, a folder (the command given
// "/etc") or a sparse file above its cap is refused with the reader's text, promptly and without
// memory to show for it; the key reader passes over such metadata as over an unreadable one.
TEST(SideFileReaders, RefuseHostileEntries) {
  using fw::testing::Hostile;
  // Builds the expected reason. Only the oversized file is refused for its size and names the cap;
  // the other kinds share one text.
  const auto cause = [](const fs::path& path, Hostile kind, std::uint64_t cap) {
    return kind == Hostile::Oversized ? path.string() + " is larger than " + std::to_string(cap) + " bytes"
                                      : path.string() + " is not a regular file";
  };
  // One valid sample, so that in the second block an error can only come from the metadata.
  const std::string samples = R"([{"x":1,"y":2,"timestamp":5,"event_type":"position"}])";
  for (Hostile kind : fw::testing::kHostileEntries) {
    const char* what = fw::testing::hostile_name(kind);
    // Taken before the first folder is made, so the comparison at the end of the round covers all
    // four loads.
    const std::uint64_t before = fw::testing::peak_resident_bytes();
    const auto prompt = std::chrono::seconds(10);
    {
      // First block: the side files themselves are the unusual entries, each with its own size
      // cap.
      TempDir dir;
      const fs::path cursors = dir.path / "cursors.json", keys = dir.path / "keys.json";
      fw::testing::make_hostile(cursors, kind, kCursorDataReadBytes);
      fw::testing::make_hostile(keys, kind, kKeyDataReadBytes);
      auto cursor = fw::testing::returns_within(prompt, what, [&] { return load_cursor_data(cursors); });
      ASSERT_FALSE(cursor) << what;
      EXPECT_EQ(cursor.error(), "Failed to read cursor data: " + cause(cursors, kind, kCursorDataReadBytes));
      auto key = fw::testing::returns_within(prompt, what, [&] { return load_key_data(keys); });
      ASSERT_FALSE(key) << what;
      EXPECT_EQ(key.error(), "Failed to read key data: " + cause(keys, kind, kKeyDataReadBytes));
    }
    {
      // Second block: the side files are good and only the metadata is unusual. The cursor loader
      // must fail, while the key loader must still return its single event.
      TempDir dir;
      const fs::path cursors = dir.write("cursors.json", samples);
      const fs::path keys = dir.write("keys.json", R"([{"timestamp":5,"event_type":"down","key_code":1,"modifiers":0}])");
      fw::testing::make_hostile(dir.path / "metadata.json", kind, kProjectDocumentReadBytes);
      ::testing::internal::CaptureStderr();
      auto cursor = fw::testing::returns_within(prompt, what, [&] { return load_cursor_data(cursors); });
      ::testing::internal::GetCapturedStderr();
      ASSERT_FALSE(cursor) << what;
      EXPECT_EQ(cursor.error(), "Failed to read metadata: " + cause(dir.path / "metadata.json", kind, kProjectDocumentReadBytes));
      auto key = fw::testing::returns_within(prompt, what, [&] { return load_key_data(keys); });
      ASSERT_TRUE(key) << what << ": " << key.error();
      EXPECT_EQ(key->size(), 1u);
    }
    EXPECT_LT(fw::testing::peak_resident_bytes() - before, fw::testing::kRefusalMemoryBytes) << what;
  }
}

}  // namespace
}  // namespace fw::recording
