/*
 * Checks the opening of bundles against real files in temporary folders. The first two tests
 * change one bundle step by step, so the order of their writes and removals matters; the last two
 * run tables of cases, each in a fresh folder. Most checks go through `load`, whose text is either
 * the project's JSON or "error: " and the refusal, while the field table calls
 * `load_project_bundle` itself so that it can look up single members. `with_bundle` puts the
 * temporary path into expected texts, as it is not known beforehand.
 */
#include "library/project_bundle.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "library/library_test_support.h"

namespace fw::library {
namespace {

using testing::load;
using testing::TempFolder;
using testing::write_file;

// Replaces every "{B}" in `text` with the bundle path.
std::string with_bundle(std::string text, const std::string& bundle) {
  // Each round searches again from the start and replaces the marker's 3 characters, so the loop
  // ends only if the bundle path itself does not contain "{B}".
  for (std::size_t at; (at = text.find("{B}")) != std::string::npos;) text.replace(at, 3, bundle);
  return text;
}

// The kind of folder decides the loader, in a fixed order; the first refusal texts.
TEST(ProjectBundle, DecisionOrder) {
  TempFolder root;
  const std::string b = (root / "b.framewell").string();
  write_file(root / "plain.txt", "x");
  // An absent path, a plain file and an empty path all fail the same folder check, and the refusal
  // repeats the path as it was given.
  EXPECT_EQ(load((root / "missing").string()), "error: Not a directory: " + (root / "missing").string());
  EXPECT_EQ(load((root / "plain.txt").string()), "error: Not a directory: " + (root / "plain.txt").string());
  EXPECT_EQ(load(""), "error: Not a directory: ");

  std::filesystem::create_directories(b);
  // The folder exists but holds none of the three things looked for, which reaches the last
  // refusal of `load_project_bundle`.
  EXPECT_EQ(load(b), "error: No recording/metadata.json found in " + b);

  // A recording folder alone goes to the folder scan.
  std::filesystem::create_directories(root / "b.framewell/recording");
  // The longer text, with "or recording video", shows that the refusal now comes from the
  // recording folder loader and not from `load_project_bundle`.
  EXPECT_EQ(load(b), "error: No recording/metadata.json or recording video found in " + b);

  // Screenshot metadata beats the recording folder.
  write_file(root / "b.framewell/screenshot/metadata.json", "{}");
  write_file(root / "b.framewell/screenshot/screenshot.png", "png");
  // The empty "recording" folder is still there, so this answer proves the order of the two
  // checks.
  EXPECT_NE(load(b).find("\"kind\":\"screenshot\""), std::string::npos) << load(b);

  // Recording metadata wins over both, even when it does not parse or is no file.
  write_file(root / "b.framewell/recording/recording.mp4", "video");
  // An empty file reads well but is no JSON document. Only the start of the message is compared,
  // which leaves the parser's own wording open.
  write_file(root / "b.framewell/recording/metadata.json", "");
  EXPECT_TRUE(load(b).starts_with("error: Failed to parse metadata: ")) << load(b);
  // The byte 0xFF never occurs in UTF-8, so the refusal comes from reading and the parser does not
  // see the text.
  write_file(root / "b.framewell/recording/metadata.json", "{\"width\": \"\xff\"}");
  EXPECT_EQ(load(b), "error: Failed to read metadata: stream did not contain valid UTF-8");
  // The file has to go first, because a folder of the same name cannot be created over it. The
  // folder then passes the existence check but fails to read.
  std::filesystem::remove(root / "b.framewell/recording/metadata.json");
  std::filesystem::create_directories(root / "b.framewell/recording/metadata.json");
  EXPECT_EQ(load(b), "error: Failed to read metadata: " + b + "/recording/metadata.json is not a regular file");
  // The folder is empty, so a plain `remove` is enough to free the name for a file again.
  std::filesystem::remove(root / "b.framewell/recording/metadata.json");
  write_file(root / "b.framewell/recording/metadata.json", "{}");
  // The screenshot metadata is still in place, so this shows recording metadata winning with a
  // document that does load.
  EXPECT_NE(load(b).find("\"kind\":\"recording\""), std::string::npos) << load(b);
}

// Metadata "{}": every default, keys in byte order at every depth, floats as floats, and the
// identity from the document's bytes.
TEST(ProjectBundle, EmptyMetadataAnswersEveryDefault) {
  TempFolder root;
  const std::string b = (root / "Recording 1.framewell").string();
  write_file(root / "Recording 1.framewell/recording/metadata.json", "{}");
  write_file(root / "Recording 1.framewell/recording/recording.mp4", "video");
  // Only the main audio file is written. With no flags in the document, the disk alone makes
  // `hasAudioFile` true and `hasMicAudioFile` false.
  write_file(root / "Recording 1.framewell/recording/audio.wav", "wav");
  // The whole text is compared, which fixes the key order, the nulls for absent members and the
  // ".0" of whole floats. The identity is the SHA-256 of the two bytes "{}", so it changes with
  // the metadata written above.
  EXPECT_EQ(load(b), with_bundle(
      R"({"cameraRecordings":null,"cursorPath":"{B}/recording/cursors.json","cursorUnionBox":null,"duration":10.0,)"
      R"("extraRecordings":[],"filePath":"{B}/recording/recording.mp4","hasRecordingMetadata":true,"height":1080.0,)"
      R"("keyPath":"{B}/recording/keys.json","kind":"recording","mediaFiles":{"audioFile":"audio.wav","cameraFiles":[],)"
      R"("hasAudioFile":true,"hasCameraFiles":false,"hasMicAudioFile":false,"micAudioFile":null},"projectDir":"{B}",)"
      R"("recordingArea":null,"recordingId":"recording-44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a",)"
      R"("sourceAreas":[{"absX":null,"absY":null,"height":1080.0,"name":"Recording 1","recordingIndex":0,)"
      R"("width":1920.0,"x":0.0,"y":0.0}],"targetId":null,"width":1920.0})", b));

  // The same bytes give the same identity; one changed byte another.
  EXPECT_EQ(load(b), load(b));
  // The added space leaves the parsed object empty, so only the hash of the bytes can tell the two
  // documents apart.
  write_file(root / "Recording 1.framewell/recording/metadata.json", "{ }");
  EXPECT_EQ(load(b).find("44136fa355b3678a"), std::string::npos);

  // A valid document that is no object counts as empty; the video it names must exist.
  write_file(root / "Recording 1.framewell/recording/metadata.json", "[1, 2]");
  // No member is found in an array, so the width falls back to its default of 1920.
  EXPECT_NE(load(b).find("\"width\":1920.0"), std::string::npos);
  write_file(root / "Recording 1.framewell/recording/metadata.json", R"({"video_file": "screen.mp4"})");
  // "recording.mp4" is still in the folder here: a named video that is absent is an error, with no
  // return to the default name.
  EXPECT_EQ(load(b), "error: Video file not found: " + b + "/recording/screen.mp4");
  std::filesystem::remove(root / "Recording 1.framewell/recording/recording.mp4");
  write_file(root / "Recording 1.framewell/recording/metadata.json", "{}");
  EXPECT_EQ(load(b), "error: Video file not found: " + b + "/recording/recording.mp4");
}

// Metadata fields one at a time: each case names the document, the files of the recording folder
// besides "recording.mp4", and answer members by JSON pointer with their compact JSON.
TEST(ProjectBundle, MetadataFields) {
  struct Case {
    const char* metadata;
    std::vector<const char*> files;
    // A pointer such as "/sourceAreas/0/name" picks the first area's name. The expected text is
    // compact JSON, so strings carry their quotes, and it may contain "{B}".
    std::vector<std::pair<const char*, const char*>> expect;
  };
  // In the first case the width 0 fails the positive size test, so only the extra recording has an
  // area, and it keeps index 1; with no `video_file` it gets no entry in `extraRecordings`. A
  // first frame of 1250.0 is a float and not an integer, so it gives null and an offset of 0,
  // while 1250 against 1000 gives 250. In the list with "not an object", that element still uses
  // up index 2, which makes the next one "Recording 4".
  const Case cases[] = {
      {R"({"width": 0, "extra_recordings": [{"width": 640, "height": 480}]})", {},
       {{"/width", "0.0"},
        {"/sourceAreas", R"([{"absX":null,"absY":null,"height":480.0,"name":"Recording 2","recordingIndex":1,"width":640.0,"x":0.0,"y":0.0}])"},
        {"/extraRecordings", "[]"}}},
      {R"({"duration_ms": 65432, "width": 1280.5, "height": 720})", {},
       {{"/duration", "65.432"}, {"/width", "1280.5"}, {"/height", "720.0"}}},
      {R"({"source_areas": []})", {}, {{"/sourceAreas", "[]"}}},
      {R"({"source_areas": [{"name": "Mine", "z": {"b": 1, "a": 2}}]})", {},
       {{"/sourceAreas", R"([{"name":"Mine","z":{"a":2,"b":1}}])"}}},
      {R"({"source_areas": {"not": "an array"}, "width": 10, "height": 20})", {},
       {{"/sourceAreas/0/name", R"("Recording 1")"}, {"/sourceAreas/0/width", "10.0"}}},
      {R"({"has_audio_file": false})", {"audio.wav"},
       {{"/mediaFiles/audioFile", "null"}, {"/mediaFiles/hasAudioFile", "false"}}},
      {R"({"has_audio_file": true})", {},
       {{"/mediaFiles/audioFile", R"("audio.wav")"}, {"/mediaFiles/hasAudioFile", "true"}}},
      {R"({"mic_audio_file": "m.wav", "audio_file": 5})", {"m.wav", "audio.wav"},
       {{"/mediaFiles/micAudioFile", R"("m.wav")"}, {"/mediaFiles/audioFile", R"("audio.wav")"}}},
      {R"({"camera_files": ["camera-0.mp4", 5, "camera-1.mp4"]})", {"camera-1.mp4"},
       {{"/mediaFiles/cameraFiles", R"(["camera-1.mp4"])"}, {"/mediaFiles/hasCameraFiles", "true"}}},
      {R"({"camera_files": ["camera-0.mp4"], "has_camera_files": false})", {"camera-0.mp4"},
       {{"/mediaFiles/cameraFiles", R"(["camera-0.mp4"])"}, {"/mediaFiles/hasCameraFiles", "false"}}},
      // A missing extra file drops its entry but not its area; positions keep their numbers.
      {R"({"timing": {"first_video_frame_ms": 1000}, "extra_recordings": [
           {"video_file": "recording-1.mp4", "width": 100, "height": 50},
           "not an object",
           {"video_file": "recording-2.mp4", "width": 200, "height": 100, "first_frame_ms": 1250,
            "recording_area": {"x": 30, "y": "no"}}]})",
       {"recording-2.mp4"},
       {{"/extraRecordings",
         R"([{"filePath":"{B}/recording/recording-2.mp4","firstFrameMs":1250,"height":100.0,"startOffsetMs":250,"width":200.0}])"},
        {"/sourceAreas/1/name", R"("Recording 2")"},
        {"/sourceAreas/2/name", R"("Recording 4")"},
        {"/sourceAreas/2/recordingIndex", "3"},
        {"/sourceAreas/2/absX", "30.0"},
        {"/sourceAreas/2/absY", "null"}}},
      {R"({"timing": {"first_video_frame_ms": 1000},
           "extra_recordings": [{"video_file": "recording-1.mp4", "first_frame_ms": 1250.0}]})",
       {"recording-1.mp4"},
       {{"/extraRecordings/0/firstFrameMs", "null"}, {"/extraRecordings/0/startOffsetMs", "0"},
        {"/extraRecordings/0/width", "0.0"}}},
      {R"({"extra_recordings": [{"video_file": "recording-1.mp4", "first_frame_ms": 1250}]})", {"recording-1.mp4"},
       {{"/extraRecordings/0/firstFrameMs", "1250"}, {"/extraRecordings/0/startOffsetMs", "0"}}},
      {R"({"cursor_union_box": {"x": -1440, "y": 0}, "recording_area": {"x": 0, "y": 200, "width": 5}})", {},
       {{"/sourceAreas/0/absX", "1440.0"}, {"/sourceAreas/0/absY", "200.0"},
        {"/recordingArea", R"({"width":5,"x":0,"y":200})"}, {"/cursorUnionBox", R"({"x":-1440,"y":0})"}}},
      {R"({"cursor_union_box": [1, 2], "recording_area": {"x": 7.5}})", {},
       {{"/sourceAreas/0/absX", "7.5"}, {"/sourceAreas/0/absY", "null"}, {"/cursorUnionBox", "[1,2]"}}},
      {R"({"target_id": 77, "camera_recordings": [{"b": 1, "a": null}], "cursor_file": "c.json"})", {},
       {{"/targetId", "77"}, {"/cameraRecordings", R"([{"a":null,"b":1}])"},
        {"/cursorPath", R"("{B}/recording/c.json")"}, {"/keyPath", R"("{B}/recording/keys.json")"}}},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps one case's files from answering another's existence checks.
    TempFolder root;
    const std::string b = (root / "b.framewell").string();
    write_file(root / "b.framewell/recording/metadata.json", c.metadata);
    // The default video is written for every case, as without it loading stops before any field is
    // looked at.
    write_file(root / "b.framewell/recording/recording.mp4", "video");
    for (const char* file : c.files) write_file(root / "b.framewell/recording" / file, "x");
    auto project = load_project_bundle(b);
    // The answer is read below, which is only valid when there is one, so a failure must end the
    // test here.
    ASSERT_TRUE(project) << c.metadata << ": " << project.error();
    for (const auto& [pointer, expected] : c.expect) {
      const json::Value::json_pointer at(pointer);
      // A member that holds null passes this check and an absent one does not, so an expected
      // "null" means that the key is there.
      ASSERT_TRUE(project->contains(at)) << c.metadata << " " << pointer;
      EXPECT_EQ(json::write(project->at(at)), with_bundle(expected, b)) << c.metadata << " " << pointer;
    }
  }
}

// Sizes and lengths that no editor can show are refused before an editor lays anything out for
// them; the largest that can be shown, a negative width and a zero one still load.
TEST(ProjectBundle, AbsurdSizesAndLengthsAreRefused) {
  // The sizes sit around the limits. 8192 × 8192 is exactly 67108864 pixels and 86400000 ms
  // exactly 24 hours, and both still load; so does a side of 16384 with a height of 1. The
  // screenshot of 16383 × 16383 has sides within the limit but too many pixels. A lone height of
  // 40000 is reported with the default width of 1920.
  const struct {
    const char* folder;
    const char* metadata;
    const char* error;  // empty: loads
  } cases[] = {
      {"recording", R"({"width":8192,"height":8192,"duration_ms":86400000})", ""},
      {"recording", R"({"width":16384,"height":1,"duration_ms":-5})", ""},
      {"recording", R"({"width":0})", ""},
      {"recording", R"({"width":1e9,"height":1})",
       "Failed to parse metadata: the recording of 1000000000 × 1 pixels is larger than 16384 pixels a side or 67108864 pixels"},
      {"recording", R"({"width":40000,"height":25000})",
       "Failed to parse metadata: the recording of 40000 × 25000 pixels is larger than 16384 pixels a side or 67108864 pixels"},
      {"recording", R"({"height":40000})",
       "Failed to parse metadata: the recording of 1920 × 40000 pixels is larger than 16384 pixels a side or 67108864 pixels"},
      {"recording", R"({"duration_ms":9007199254740992})", "Failed to parse metadata: the length of 9007199254740992 ms is longer than 24 hours"},
      {"screenshot", R"({"width":16383,"height":16383})",
       "parse screenshot metadata: the recording of 16383 × 16383 pixels is larger than 16384 pixels a side or 67108864 pixels"},
  };
  for (const auto& c : cases) {
    TempFolder root;
    const std::string b = (root / "b.framewell").string();
    // `folder` decides the loader: for "screenshot" no recording metadata is written, so the
    // screenshot metadata is found first although a recording folder exists too.
    write_file(root / "b.framewell" / c.folder / "metadata.json", c.metadata);
    // Both media files are written for every case, so that a refusal comes from the numbers and
    // not from an absent file.
    write_file(root / "b.framewell/recording/recording.mp4", "video");
    write_file(root / "b.framewell/screenshot/screenshot.png", "png");
    const std::string answer = load(b);
    // An empty `error` has the terminating zero as its first character, which counts as false and
    // asks for a successful load.
    if (*c.error) EXPECT_EQ(answer, std::string("error: ") + c.error) << c.metadata;
    else EXPECT_FALSE(answer.starts_with("error:")) << c.metadata << ": " << answer;
  }
}

}  // namespace
}  // namespace fw::library
