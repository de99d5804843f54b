/*
 * Checks the recording folder's documents byte for byte: each golden test writes into a fresh
 * temporary folder and compares the file with literal text. The cursor and key documents are also
 * read back through their loaders, which need a "metadata.json" beside them to rebase times onto
 * the video. A second group of helpers builds the same documents as JSON trees, so that the direct
 * writers can be compared with an independent layout over long and awkward lists. The last tests
 * build the metadata document from a fixture take plus settled timings, once as a screen take and
 * once as a telemetry take.
 */
#include "recording/bundle_documents.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "recording/cursor_key_readers.h"
#include "recording/recording_metadata.h"

namespace fw::recording {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that the comparison sees the exact bytes. A file that cannot be opened
// gives an empty string, so it shows up as a mismatch with the expected text and not as an
// exception.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder of its own for each test, removed with everything in it when the object goes out of
// scope. mkdtemp overwrites the X's in place, which is why the pattern is a writable array and not
// a pointer to a literal.
struct TempDir {
  fs::path path;
  TempDir() {
    char pattern[] = "/tmp/fw-bundle-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path); }
};

// Samples are stable-sorted by time (ties keep collection order), members in declared order,
// non-finite coordinates null, and the file reads back through the editor's reader.
TEST(BundleDocuments, CursorsGoldenAndReadBack) {
  TempDir dir;
  // The times 30, 10, 30, 5 must come out as 5, 10, 30, 30. The two samples at 30 differ in their
  // members, so the expected text also shows that the NaN sample stays behind the one collected
  // before it.
  std::vector<CursorPosition> samples = {
      {10, 20, 30, "position", {}},
      {1920, 0.5, 10, "mouseDown", {}},
      {std::nan(""), 1e-7, 30, "mouseUp", "arrow"},
      {-3.25, 4, 5, "position", {}},
  };
  ASSERT_TRUE(write_cursor_data(dir.path, samples));
  const std::string expected = R"([
  {
    "x": -3.25,
    "y": 4.0,
    "timestamp": 5,
    "event_type": "position"
  },
  {
    "x": 1920.0,
    "y": 0.5,
    "timestamp": 10,
    "event_type": "mouseDown"
  },
  {
    "x": 10.0,
    "y": 20.0,
    "timestamp": 30,
    "event_type": "position"
  },
  {
    "x": null,
    "y": 1e-7,
    "timestamp": 30,
    "event_type": "mouseUp",
    "cursor_type": "arrow"
  }
])";
  // The literal ends right after the closing bracket, so an added final line break would fail
  // here.
  EXPECT_EQ(slurp(dir.path / "cursors.json"), expected);

  // The kept null rule makes such a file unreadable (the poller never appends non-finite samples).
  auto refused = load_cursor_data(dir.path / "cursors.json");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to parse cursor data: invalid type: null, expected f64: line 21, column 13");

  // This write goes over the longer file from above, so it also proves that old content is cut
  // off: without truncation the rest of the four samples would follow the two brackets.
  ASSERT_TRUE(write_cursor_data(dir.path, {}));
  EXPECT_EQ(slurp(dir.path / "cursors.json"), "[]");

  // A finite take reads back rebased onto the video timeline.
  std::vector<CursorPosition> finite = {{1, 1, 400, "position", {}}, {2, 2, 750, "mouseDown", {}}};
  ASSERT_TRUE(write_cursor_data(dir.path, finite));
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the loader opens it. With the first video frame at 500, the sample at 750 becomes
  // 250, and the one at 400, before the video begins, is absent from the result.
  std::ofstream(dir.path / "metadata.json") << R"({"timing": {"first_video_frame_ms": 500}, "width": 800, "height": 600})";
  auto loaded = load_cursor_data(dir.path / "cursors.json");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(cursor_data_json(*loaded),
            R"({"positions":[{"x":2.0,"y":2.0,"timestamp":250,"event_type":"mouseDown"}],"width":800.0,"height":600.0})");
}

// Covers the three other documents. Unlike the cursor samples, key events keep the order in which
// they were given, so 30 stays ahead of 12 in the file.
TEST(BundleDocuments, KeysHumanInputAndMetaGolden) {
  TempDir dir;
  const std::vector<KeyEvent> keys = {{30, "keyUp", 0, "a", 1}, {12, "keyDown", 65535, {}, 9}};
  ASSERT_TRUE(write_key_data(dir.path, keys));
  EXPECT_EQ(slurp(dir.path / "keys.json"), R"([
  {
    "timestamp": 30,
    "event_type": "keyUp",
    "key_code": 0,
    "key_char": "a",
    "modifiers": 1
  },
  {
    "timestamp": 12,
    "event_type": "keyDown",
    "key_code": 65535,
    "modifiers": 9
  }
])");
  // With the first frame at 20, the key at 30 is read back as 10 and the key at 12 is dropped.
  std::ofstream(dir.path / "metadata.json") << R"({"timing": {"first_video_frame_ms": 20}})";
  auto loaded = load_key_data(dir.path / "keys.json");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(key_data_json(*loaded), R"({"events":[{"timestamp":10,"event_type":"keyUp","key_code":0,"key_char":"a","modifiers":1}]})");

  // This document is an assembled object, so the members of a sample appear in sorted order here,
  // "cursor_type" first and "y" last, and not in the declared order used by "cursors.json". The
  // infinite x becomes null, and each span becomes an array of two numbers.
  const std::vector<CursorPosition> handoff = {{INFINITY, 2.5, 7, "position", "hand"}};
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> spans = {{5, 9}, {12, 40}};
  ASSERT_TRUE(write_human_input_provenance(dir.path, handoff, spans));
  EXPECT_EQ(slurp(dir.path / "human-input.json"), R"({
  "positions": [
    {
      "cursor_type": "hand",
      "event_type": "position",
      "timestamp": 7,
      "x": null,
      "y": 2.5
    }
  ],
  "spans": [
    [
      5,
      9
    ],
    [
      12,
      40
    ]
  ]
})");
  // The last three digits, 123 ms, are dropped: the text shows whole seconds, 15-42-07 UTC.
  EXPECT_EQ(project_meta_bytes(1797262927123), R"({
  "json": {
    "createdAt": "2026-12-14 15-42-07",
    "requiredVersion": "0.2.0",
    "version": "0.2.0"
  }
})");
  // This call uses the current time, so the text cannot be fixed in advance. The time has the same
  // width for any four-digit year, so the size must match that of a document made for time 0.
  ASSERT_TRUE(write_project_meta(dir.path));
  EXPECT_EQ(slurp(dir.path / "meta.json").size(), project_meta_bytes(0).size());
  // The writer does not create folders: a missing parent gives the system's text behind the
  // document's own prefix.
  EXPECT_EQ(write_key_data(dir.path / "missing", keys).error(), "Failed to write key data: No such file or directory");
}

// The documents as the tree writer lays them out: the reference the direct layout must equal.
std::string tree_cursor_bytes(std::vector<CursorPosition> positions) {
  // Works on its own copy, because the parameter is taken by value, so the caller's list stays
  // unsorted. The sort must be stable, or samples with equal times could differ in order from the
  // direct writer.
  std::stable_sort(positions.begin(), positions.end(),
                   [](const CursorPosition& a, const CursorPosition& b) { return a.timestamp < b.timestamp; });
  return json_to_vec_pretty(cursor_positions_json(positions));
}

// Builds the reference for "human-input.json" and does not sort the samples: the order given is
// the order written. "cursor_type" is tested for presence, not for content, so an empty string is
// still written and an absent one leaves no member.
std::string tree_human_input_bytes(const std::vector<CursorPosition>& positions,
                                   const std::vector<std::pair<std::uint64_t, std::uint64_t>>& spans) {
  json::Value list = json::Value::array();
  for (const CursorPosition& p : positions) {
    json::Value o = json::Value::object();
    if (p.cursor_type) o["cursor_type"] = *p.cursor_type;
    o["event_type"] = p.event_type;
    o["timestamp"] = p.timestamp;
    o["x"] = p.x;
    o["y"] = p.y;
    list.push_back(std::move(o));
  }
  json::Value span_list = json::Value::array();
  for (const auto& [start, end] : spans) span_list.push_back(json::Value::array({start, end}));
  json::Value doc = json::Value::object();
  doc["positions"] = std::move(list);
  doc["spans"] = std::move(span_list);
  return json_to_vec_pretty(doc);
}

// Samples of every kind the writers must carry through unchanged: extreme and non-finite floats,
// the widest integers, escaped, multi-byte and ill-formed text, ties and samples out of order.
std::vector<CursorPosition> awkward_samples() {
  // The times 30 and 5 occur twice each, which exercises stable sorting, while 0 and the largest
  // 64-bit value mark the ends of the range. One cursor type is an empty string that is present,
  // which must be laid out differently from the absent ones.
  constexpr double inf = std::numeric_limits<double>::infinity();
  return {
      {10, 20, 30, "position", {}},
      {std::nan(""), -inf, 30, "mouseDown", "arrow"},
      {inf, 1e-7, 5, "mouseUp", "caf\xc3\xa9 \xe2\x8c\x98 \xf0\x9f\x8e\xa5"},
      {-0.0, 1e16, std::numeric_limits<std::uint64_t>::max(), "q\"b\\s/\n\t\x01", std::string()},
      {0.1 + 0.2, 5e-324, 0, "bad \xff\xe2\x82 bytes", "\xed\xa0\x80"},
      {1.7976931348623157e308, -2.5e-300, 5, "", {}},
      {1919.7, 1080, 29, "position", {}},
  };
}

// Makes a repeatable list: the generator starts from a fixed state and relies on unsigned
// arithmetic wrapping, so each run compares the same bytes. Times rise strictly, for example 1, 3,
// 6, 9, 12, 16 for the first six, so a list from here has no ties and is already sorted.
std::vector<CursorPosition> polled_samples(std::size_t count) {
  std::vector<CursorPosition> samples;
  std::uint64_t state = 12345;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    // The top 24 bits divided by 4096 give x below 4096 with an exact binary fraction. For y, 20
    // bits divided by 977 give values up to about 1073 that mostly have long decimal forms, which
    // puts the float writer to work.
    const double x = static_cast<double>(state >> 40) / 4096.0;
    const double y = static_cast<double>((state >> 20) & 0xfffff) / 977.0;
    const char* type = i % 97 == 0 ? "mouseDown" : i % 97 == 1 ? "mouseUp" : "position";
    samples.push_back({x, y, i * 3 + (i % 5 == 0 ? 1 : 0), type, {}});
  }
  return samples;
}

// The direct layout gives the tree writer's bytes for every list: empty, awkward, long and unsorted.
TEST(BundleDocuments, DirectLayoutEqualsTreeWriter) {
  struct Case {
    const char* name;
    std::vector<CursorPosition> positions;
  };
  std::vector<CursorPosition> shuffled = polled_samples(5000);
  // Samples 1000 to 2999 now run backwards in time inside an otherwise rising list, so the writer
  // really has to sort.
  std::reverse(shuffled.begin() + 1000, shuffled.begin() + 3000);
  const Case cases[] = {
      {"empty take", {}},
      {"one sample", {{1, 2, 3, "position", {}}}},
      {"awkward samples", awkward_samples()},
      {"polled take", polled_samples(20000)},
      {"authored samples out of order", shuffled},
  };
  for (const Case& c : cases) {
    // cursor_data_bytes sorts the list it is given in place, so it gets a copy. The original order
    // is still needed for the reference, which does its own sorting, and for the other documents
    // below. The check after it confirms that the caller's list was left sorted.
    std::vector<CursorPosition> taken = c.positions;
    EXPECT_EQ(cursor_data_bytes(taken), tree_cursor_bytes(c.positions)) << c.name;
    EXPECT_TRUE(std::is_sorted(taken.begin(), taken.end(),
                               [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; }))
        << c.name;

    // The spans cover an empty one at zero and the widest end value. The second comparison below
    // passes no spans, for the layout of an empty list inside the object.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> spans = {
        {0, 0}, {5, std::numeric_limits<std::uint64_t>::max()}};
    EXPECT_EQ(human_input_bytes(c.positions, spans), tree_human_input_bytes(c.positions, spans)) << c.name;
    EXPECT_EQ(human_input_bytes(c.positions, {}), tree_human_input_bytes(c.positions, {})) << c.name;

    // Key events are derived from the samples so that the same awkward texts pass through the key
    // writer, with the cursor type standing in as "key_char", absent ones included.
    std::vector<KeyEvent> keys;
    for (const CursorPosition& p : c.positions) {
      // Keeps the low 16 bits: the largest 64-bit time becomes 65535, while the polled times, at
      // most 59997, pass unchanged.
      const auto code = static_cast<std::uint16_t>(p.timestamp);
      keys.push_back({p.timestamp, p.event_type, code, p.cursor_type, static_cast<std::uint32_t>(p.timestamp * 2654435761u)});
    }
    // This extra event means that the list is not empty even for the empty take, which is why the
    // empty key document has its own check after the loop.
    keys.push_back({1, "keyDown", 65535, "\xe2\x87\xa7", std::numeric_limits<std::uint32_t>::max()});
    EXPECT_EQ(key_data_bytes(keys), json_to_vec_pretty(key_events_json(keys))) << c.name;
  }
  EXPECT_EQ(key_data_bytes({}), "[]");
}

// The extra area reaches outside the main one on purpose. The main area spans x 100 to 2019.7 and
// y 50 to 1130, the extra one x -200 to -100 and y 0 to 2000, so the union is 2219.7 wide and 2000
// high from (-200, 0). The fractional width 1919.7 shows that the document's integer "width" drops
// the fraction and gives 1919.
ActiveRecording metadata_fixture() {
  ActiveRecording take;
  take.recording_area = CaptureArea{100, 50, 1919.7, 1080};
  take.fps = 60;
  take.target_id = 7;
  take.started_at_unix_ms = 1797262927000;
  take.source_areas.push_back({"Main", 0, 0, 1920, 1080, 0, std::nullopt, std::nullopt, true});
  ExtraCaptureRecord extra;
  extra.area = CaptureArea{-200, 0, 100, 2000};
  extra.output_path = "/b/recording/recording-1.mp4";
  take.extra_captures.push_back(std::move(extra));
  take.handoff_positions.push_back({1, 1, 1, "position", {}});
  take.handoff_spans.push_back({1, 2});
  return take;
}

// The whole document of a screen take: 31 members in byte order, cameras sorted by file index, the
// camera timeline from presentation times or from start times, the union box over all areas.
TEST(RecordingMetadata, ScreenTakeGolden) {
  TempDir dir;
  // Of the two sound files only this one exists in the folder, matching "has_audio_file" true and
  // "has_mic_audio_file" false in the expected text. The microphone file's name is listed all the
  // same.
  std::ofstream(dir.path / "audio.wav") << "x";
  SettledTake settled;
  settled.duration_ms = 5000;
  settled.first_video_frame_ms = 350;
  settled.last_video_frame_ms = 5350;
  settled.first_audio_chunk_ms = 340;
  settled.last_audio_chunk_ms = 5360;
  // The reference for the camera lags below. A camera that began 1,500,000 ns earlier has a lag of
  // -1 after the fraction is cut towards zero, and that lag becomes a trim of 1 ms; 500,000 ns
  // earlier gives 0 for both.
  settled.video_first_pts_ns = 1'000'000'000;
  // file_index 2, 0, 1: lag -1 (1.5 ms early), no active time, lag 0 (0.5 ms early).
  settled.cameras = {
      {1'000'000'000 - 1'500'000, "cam-c", "/b/recording/camera-2.mp4", 2, 300, 6000, 10, 9, 1},
      {std::nullopt, "cam-a", "/b/recording/camera-0.mp4", 0, 6000, 7000, 0, 0, 0},
      {1'000'000'000 - 500'000, "cam-b", "", 1, 350, 5000, 5, 5, 0},
  };
  // "cam-a" starts at 6000, after the last video frame at 5350, so it is missing from
  // "camera_recordings" but still appears in "camera_files" and as "camera_file". "cam-b" runs
  // from 350 to 5000 and gets 4650 ms of active time; "cam-c" outlasts the video and gets 5000.
  // "cam-b" has an empty path, yet its file is named "camera-1.mp4" after its index.
  const json::Value doc = build_recording_metadata(metadata_fixture(), settled, dir.path, 1797262927000);
  EXPECT_EQ(doc.size(), 31u);
  ASSERT_TRUE(write_recording_metadata(dir.path, doc));
  const std::string expected = R"({
  "audio_file": "audio.wav",
  "authored_input_isolation": false,
  "camera_file": "camera-0.mp4",
  "camera_files": [
    "camera-0.mp4",
    "camera-1.mp4",
    "camera-2.mp4"
  ],
  "camera_recordings": [
    {
      "active_duration_ms": 4650,
      "camera_first_pts_ns": 999500000,
      "device_id": "cam-b",
      "file_index": 1,
      "frames_captured": 5,
      "frames_dropped": 0,
      "frames_encoded": 5,
      "pts_lag_ms": 0,
      "recording_end_ms": 5000,
      "recording_start_ms": 350,
      "timeline_end_ms": 4650,
      "timeline_start_ms": 0,
      "trim_start_ms": 0,
      "video_file": "camera-1.mp4",
      "video_first_pts_ns": 1000000000
    },
    {
      "active_duration_ms": 5000,
      "camera_first_pts_ns": 998500000,
      "device_id": "cam-c",
      "file_index": 2,
      "frames_captured": 10,
      "frames_dropped": 1,
      "frames_encoded": 9,
      "pts_lag_ms": -1,
      "recording_end_ms": 6000,
      "recording_start_ms": 300,
      "timeline_end_ms": 5000,
      "timeline_start_ms": 0,
      "trim_start_ms": 1,
      "video_file": "camera-2.mp4",
      "video_first_pts_ns": 1000000000
    }
  ],
  "cursor_file": "cursors.json",
  "cursor_union_box": {
    "height": 2000.0,
    "width": 2219.7,
    "x": -200.0,
    "y": 0.0
  },
  "duration_ms": 5000,
  "extra_recordings": [
    {
      "first_frame_ms": null,
      "height": 2000,
      "recording_area": {
        "height": 2000.0,
        "width": 100.0,
        "x": -200.0,
        "y": 0.0
      },
      "video_file": "recording-1.mp4",
      "width": 100
    }
  ],
  "fps": 60,
  "has_audio_file": true,
  "has_camera_files": true,
  "has_mic_audio_file": false,
  "height": 1080,
  "human_handoff_key_content_collected": false,
  "human_handoff_pointer_samples": 1,
  "key_collection_mode": "physical-global",
  "mic_audio_file": "audio-mic.wav",
  "physical_key_polling": true,
  "physical_pointer_polling": true,
  "physical_pointer_polling_during_handoff": true,
  "pointer_collection_mode": "physical-global",
  "recording_area": {
    "height": 1080.0,
    "width": 1919.7,
    "x": 100.0,
    "y": 50.0
  },
  "source_areas": [
    {
      "fullDisplay": true,
      "height": 1080.0,
      "name": "Main",
      "recordingIndex": 0,
      "width": 1920.0,
      "x": 0.0,
      "y": 0.0
    }
  ],
  "started_at_unix_ms": 1797262927000,
  "target_id": 7,
  "timestamp": "2026-12-14 15-42-07",
  "timing": {
    "audio_trimmed_to_video": true,
    "first_audio_chunk_ms": 340,
    "first_video_frame_ms": 350,
    "last_audio_chunk_ms": 5360,
    "last_video_frame_ms": 5350,
    "video_duration_ms": 5000
  },
  "version": "0.2.0",
  "video_file": "recording.mp4",
  "width": 1919
})";
  EXPECT_EQ(slurp(dir.path / "metadata.json"), expected);
}

// Camera timelines from start times when a presentation time is missing, and a telemetry-only take.
TEST(RecordingMetadata, CameraLagWithoutPtsAndTelemetryTake) {
  // The summary carries no first presentation time, so the camera is placed by its start time
  // against the first video frame at 350. The result is dereferenced unchecked, so a start passed
  // here must leave the camera some active time within the video.
  const auto info = [](std::int64_t start) {
    CameraRecordingSummary c{std::nullopt, "cam", "/x/camera-0.mp4", 0, start, 5000, 0, 0, 0};
    return *camera_recording_info(c, 350, 5350, 1'000);
  };
  // A start at 200 is 150 ms before the video, so that much is trimmed and the camera sits at 0. A
  // start at 500 is 150 ms after it, so the camera moves to 150 untrimmed. The lag is null and not
  // 0, which keeps "unknown" apart from "in step".
  EXPECT_EQ(info(200)["timeline_start_ms"], 0);
  EXPECT_EQ(info(200)["trim_start_ms"], 150);
  EXPECT_EQ(info(500)["timeline_start_ms"], 150);
  EXPECT_EQ(info(500)["trim_start_ms"], 0);
  EXPECT_EQ(info(500)["pts_lag_ms"], nullptr);

  ActiveRecording take;
  take.telemetry_only = true;
  take.fps = 30;
  ExtraCaptureRecord extra;
  extra.area = CaptureArea{0, 0, 10, 10};
  take.extra_captures.push_back(std::move(extra));
  SettledTake settled;
  settled.duration_ms = 900;
  settled.last_video_frame_ms = 900;
  TempDir dir;
  const json::Value doc = build_recording_metadata(take, settled, dir.path, 0);
  // Two more members than the screen take's 31; "capture_mode" and "visual_plate_slot", checked
  // below, do not occur in that golden text.
  EXPECT_EQ(doc.size(), 33u);
  // Without a recording area the sizes fall back to 0, while the area itself, the union box and
  // the target are null. Readers have to expect both forms.
  EXPECT_EQ(doc["width"], 0);
  EXPECT_EQ(doc["recording_area"], nullptr);
  EXPECT_EQ(doc["cursor_union_box"], nullptr) << "one extra area without a recording area";
  EXPECT_EQ(doc["target_id"], nullptr);
  EXPECT_EQ(doc["camera_file"], "");
  EXPECT_EQ(doc["capture_mode"], "telemetry");
  EXPECT_EQ(doc["key_collection_mode"], "disabled");
  EXPECT_EQ(doc["timing"]["audio_trimmed_to_video"], false);
  EXPECT_EQ(doc["timing"]["last_video_frame_ms"], 900);
  // The slot's "fps" of 30 comes from the take, while the placeholder keeps its own rate of 60, so
  // the two must not be mixed up.
  EXPECT_EQ(json::write(doc["visual_plate_slot"]),
            R"({"file":"recording.mp4","fps":30,"initial_content":"dark-placeholder","logical_height":0,)"
            R"("logical_width":0,"placeholder_codec":"h264","placeholder_fps":60,"placeholder_height":360,)"
            R"("placeholder_width":640,"replaceable":true})");
  // Checks just the two ends of the pretty text: the first and last member in sorted order, and a
  // closing brace with no line break after it.
  const std::string text = json_to_vec_pretty(doc);
  EXPECT_TRUE(text.starts_with("{\n  \"audio_file\""));
  EXPECT_TRUE(text.ends_with("  \"width\": 0\n}"));
}

}  // namespace
}  // namespace fw::recording
