/*
 * Checks the payload builder and the window title on literal input, with no editor system, window
 * or disk involved. Bundles are JSON text, built into payloads against one fixed display
 * description and compared with expected JSON, key by key or whole. `Images` takes the place of
 * the image inliner: it logs the paths it is asked for and numbers its answers, which shows both
 * the order of the reads and the field each one filled.
 */
#include "editor/recording_editor.h"

#include <gtest/gtest.h>

namespace fw::editor {
namespace {

using json::Value;

// The result is dereferenced unchecked, so the text has to be valid JSON.
Value parse(const char* text) { return *json::parse(text); }

// The first test repeats these numbers in its expected payload, so the two change together.
const Value kScreen = parse(R"({"displays":[{"height":982.0,"width":1512.0,"x":0.0,"y":0.0}],"height":982.0,"width":1512.0})");

// Images read from a table of file paths; every read is remembered.
struct Images {
  std::vector<std::string> reads;
  std::expected<std::string, std::string> operator()(const Value& source) {
    // A source that is not an object takes the same way out as one without a path, and neither is
    // logged.
    const auto path = source.is_object() ? source.find("filePath") : source.end();
    if (path == source.end() || !path->is_string()) return std::unexpected(std::string("Screenshot source path missing"));
    // Logged before the failure check, so a read that fails is remembered as well.
    reads.push_back(path->get<std::string>());
    if (path->get<std::string>().ends_with("broken.png")) {
      return std::unexpected("Could not load screenshot " + path->get<std::string>() + ": unreadable");
    }
    // The number counts the reads so far, this one included: the third image read answers with
    // "AAAA3".
    return "data:image/png;base64,AAAA" + std::to_string(reads.size());
  }
};

// `std::ref` makes the builder call the caller's own object; a copy inside the `std::function`
// would keep the log to itself.
Value payload_of(const char* bundle, Images& images, RecordingEditorRequest request = {"/p/Demo.framewell"}) {
  auto payload = recording_editor_payload(parse(bundle), request, kScreen, std::ref(images));
  EXPECT_TRUE(payload) << payload.error();
  return payload ? *payload : Value(nullptr);
}

TEST(RecordingEditorPayload, ARecordingBundleWithItsDefaults) {
  Images images;
  const Value payload = payload_of(R"({"kind":"recording","filePath":"/p/Demo.framewell/recording/a.mp4",
      "audioPath":"/x.wav","cameraPath":"/c.mp4"})", images);
  // The whole object is compared, so a key that is added or lost fails the test. It also shows
  // that "audioPath" and "cameraPath" are not carried over.
  EXPECT_EQ(payload, parse(R"({
      "type":"recording","data":"/p/Demo.framewell/recording/a.mp4","filePath":"/p/Demo.framewell/recording/a.mp4",
      "width":1280,"height":720,"duration":10,"selection":null,"selectionArea":null,
      "screenSize":{"displays":[{"height":982.0,"width":1512.0,"x":0.0,"y":0.0}],"height":982.0,"width":1512.0},
      "projectDir":"/p/Demo.framewell","sourceAreas":null,"extraRecordings":[],"cursorUnionBox":null,
      "mediaFiles":null,"hasRecordingMetadata":true,"backgroundOnly":false,"captureProfile":null,
      "captureDisplayId":null})"));
  // Checks the type apart from the value: a default of 1280.0 would fail here.
  EXPECT_TRUE(payload["width"].is_number_integer());
  EXPECT_TRUE(images.reads.empty());
}

TEST(RecordingEditorPayload, NullsAreCopiedAndTheAreaMakesTheSelection) {
  Images images;
  // Each of these keys is present with null, so the defaults of 10, 1280 and an empty array must
  // not step in.
  const Value kept = payload_of(R"({"duration":null,"width":null,"recordingArea":null,"extraRecordings":null})", images);
  EXPECT_TRUE(kept["duration"].is_null());
  EXPECT_TRUE(kept["width"].is_null());
  EXPECT_TRUE(kept["selection"].is_null());
  EXPECT_TRUE(kept["extraRecordings"].is_null());

  const Value area = payload_of(R"({"recordingArea":{"x":1,"y":2,"width":3,"height":4}})", images);
  EXPECT_EQ(area["selection"], parse(R"({"area":{"x":1,"y":2,"width":3,"height":4},"selection_type":"area","target_id":null})"));
  EXPECT_EQ(area["selectionArea"], parse(R"({"x":1,"y":2,"width":3,"height":4})"));
  // The area has only "x" and still makes a selection, since the builder copies it without looking
  // inside.
  const Value target = payload_of(R"({"recordingArea":{"x":0},"targetId":"w7"})", images);
  EXPECT_EQ(target["selection"]["target_id"], "w7");
}

TEST(RecordingEditorPayload, BackgroundProfileAndDisplay) {
  Images images;
  // The encoded size agrees with the scale, 800 by 600 at 2 giving 1600 by 1200, but the builder
  // copies these numbers and computes none of them.
  RecordingEditorRequest request{"/p/B.framewell", true, CaptureProfile{800, 600, 2, 1600, 1200}, 7};
  const Value payload = payload_of("{}", images, request);
  EXPECT_EQ(payload["backgroundOnly"], true);
  EXPECT_EQ(payload["captureProfile"], parse(R"({"logicalWidth":800,"logicalHeight":600,
      "effectiveBackingScale":2.0,"encodedWidth":1600,"encodedHeight":1200})"));
  // The scale is a double and stays a floating-point number in the payload even when it is whole.
  EXPECT_TRUE(payload["captureProfile"]["effectiveBackingScale"].is_number_float());
  EXPECT_EQ(payload["captureDisplayId"], 7);
  // Infinity becomes null for this one field, and the rest of the profile is still written.
  request.profile->effective_backing_scale = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(payload_of("{}", images, request)["captureProfile"]["effectiveBackingScale"].is_null());
}

TEST(RecordingEditorPayload, AScreenshotBundleInlinesItsImages) {
  Images images;
  const Value payload = payload_of(R"({"kind":"screenshot","filePath":"/p/s/main.jpg","width":640,
      "extraImages":[{"filePath":"/p/s/e1.png","width":10},{"filePath":"/p/s/e2.png","height":20}]})", images);
  // The extra images are read first, in list order, and the main image last, so the main one gets
  // number 3 below.
  EXPECT_EQ(images.reads, (std::vector<std::string>{"/p/s/e1.png", "/p/s/e2.png", "/p/s/main.jpg"}));
  EXPECT_EQ(payload["type"], "screenshot");
  EXPECT_EQ(payload["data"], "data:image/png;base64,AAAA3");
  EXPECT_TRUE(payload["filePath"].is_null());
  EXPECT_EQ(payload["sourceFilePath"], "/p/s/main.jpg");
  EXPECT_EQ(payload["hasRecordingMetadata"], false);
  EXPECT_EQ(payload["width"], 640);
  // A size missing from an extra image becomes null; the 1280 and 720 defaults belong to the
  // bundle alone.
  EXPECT_EQ(payload["extraRecordings"], parse(R"([{"data":"data:image/png;base64,AAAA1","width":10,"height":null},
      {"data":"data:image/png;base64,AAAA2","width":null,"height":20}])"));

  // An object and a string in place of the list both count as no extra images. The log goes on
  // growing here, but no number is checked.
  for (const char* extras : {R"({"a":1})", R"("list")"}) {
    const std::string bundle = std::string(R"({"kind":"screenshot","filePath":"/m.png","extraImages":)") + extras + "}";
    EXPECT_EQ(payload_of(bundle.c_str(), images)["extraRecordings"], Value::array()) << extras;
  }
  // Only the exact kind makes a screenshot.
  EXPECT_EQ(payload_of(R"({"kind":"Screenshot","filePath":"/m.png"})", images)["type"], "recording");
}

TEST(RecordingEditorPayload, TheFirstFailingImageEndsTheOpen) {
  // In the first case /e1.png is read, the entry without a path fails, and /e3.png is not reached.
  // The last case has no extra images, so the error comes from the main image itself.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"kind":"screenshot","filePath":"/m.png","extraImages":[{"filePath":"/e1.png"},{"width":3},{"filePath":"/e3.png"}]})",
       "Screenshot source path missing"},
      {R"({"kind":"screenshot","filePath":"/m.png","extraImages":[{"filePath":"/broken.png"}]})",
       "Could not load screenshot /broken.png: unreadable"},
      {R"({"kind":"screenshot"})", "Screenshot source path missing"},
  };
  for (const auto& [bundle, error] : cases) {
    Images images;
    // Calls the builder directly, because `payload_of` would report the expected failure as a test
    // failure.
    auto payload = recording_editor_payload(parse(bundle), {"/p/x.framewell"}, kScreen, std::ref(images));
    ASSERT_FALSE(payload) << bundle;
    EXPECT_EQ(payload.error(), error);
    // The log is empty in the last case, so there this loop checks nothing.
    for (const auto& read : images.reads) EXPECT_NE(read, "/m.png") << "the main image is read last";
  }
}

TEST(RecordingEditorPayload, ProjectDirIsLossyText) {
  Images images;
  // The single invalid byte turns into U+FFFD, which takes three bytes in UTF-8.
  const Value payload = payload_of("{}", images, {"/p/Bad\xff.framewell"});
  EXPECT_EQ(payload["projectDir"], "/p/Bad\xEF\xBF\xBD.framewell");
}

TEST(RecordingEditorTitle, TheFolderStem) {
  // The cases cover a trailing slash, a name that is all extension, several dots, no dot, and
  // paths without a last name. The invalid byte makes the title fall back to "Recording", whereas
  // "projectDir" keeps the name with the byte replaced.
  const std::pair<const char*, const char*> cases[] = {
      {"/Projects/Recording 2025-03-01 09-30-00.framewell", "Recording 2025-03-01 09-30-00"},
      {"/p/Demo.framewell/", "Demo"},
      {"/p/.framewell", ".framewell"},
      {"/p/a.b.framewell", "a.b"},
      {"/p/plain", "plain"},
      {"/", "Recording"},
      {"/p/x.framewell/..", "Recording"},
      {"/p/Bad\xff.framewell", "Recording"},
  };
  for (const auto& [folder, name] : cases) {
    EXPECT_EQ(recording_editor_title(folder), std::string("Framewell \u2014 ") + name) << folder;
  }
}

}  // namespace
}  // namespace fw::editor
