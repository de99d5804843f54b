/*
 * Exercises the request path from JSON to the native tracker's text against real files in a
 * temporary directory. A shared fixture supplies a request that passes, and the tests change one
 * or two things in it, so that a refusal can be traced to the edit. Refusals are compared by their
 * full text, mostly, which fixes both the wording and the order of the checks. The last test sends
 * requests through the command router to show how the two kinds of refusal reach a caller.
 */
#include "media_mask_tracker/tracking_request.h"

#include <gtest/gtest.h>

#include "library/storage_test_support.h"
#include "media_mask_tracker/tracking_commands.h"
#include "shell/test_runtime.h"

namespace fw::media_mask_tracker {
namespace {

namespace fs = std::filesystem;

// Corners run top-left, top-right, bottom-right, bottom-left and enclose an area of 0.64, far
// above the degenerate limit.
json::Value square() {
  return json::Value::parse(R"([{"x":0.1,"y":0.1},{"x":0.9,"y":0.1},{"x":0.9,"y":0.9},{"x":0.1,"y":0.9}])");
}

struct Files {
  library::testing::TempDir dir;
  std::string video;
  // The clip holds a single byte: validation looks at the file's metadata, so no real video is
  // needed. The folder and the link give the path checks something to refuse and to resolve.
  Files() {
    library::testing::write_file(dir / "clip.mp4", "x");
    fs::create_directories(dir / "folder");
    fs::create_symlink(dir / "clip.mp4", dir / "link.mp4");
    // Canonical form, so that comparing it with the resolved path also holds when the temporary
    // directory itself is reached through a link.
    video = fs::canonical(dir / "clip.mp4").string();
  }
  // Builds a new value on each call, so edits in one case can't leak into the next. Its 90 frames
  // at 30 fps last 3 seconds, and no tuning key is set, which leaves the defaults in force.
  json::Value request() const {
    return {{"mediaPath", video}, {"sourceFps", 30}, {"startFrame", 0}, {"endFrame", 90}, {"initialPoints", square()}};
  }
};

// The prefix tells which stage refused: "reader: " for a wrong shape or type, "error: " for a
// value that was read but not accepted. Validation runs only after a successful read.
std::string validated(const json::Value& value) {
  auto read = read_start_request(value);
  if (!read) return "reader: " + read.error();
  auto resolved = validate_media_mask_tracking_request(*read);
  if (!resolved) return "error: " + resolved.error();
  return "ok";
}

// Each edit of a good request, and the first refusal it meets (or "ok").
TEST(MediaMaskTrackingRequest, RefusesInOrderWithEachText) {
  // Must outlive the table below, whose lambdas capture it by reference to build paths.
  Files files;
  const auto with = [&](std::function<void(json::Value&)> edit) {
    json::Value request = files.request();
    edit(request);
    return validated(request);
  };
  const std::string missing = "error: mediaPath must name an existing local file";
  const std::string quad4 = "error: initialPoints must contain four points in top-left, top-right, bottom-right, bottom-left order";
  struct Case {
    const char* name;
    std::function<void(json::Value&)> edit;
    std::string expected;
  };
  // Rows with two faults pin the order of the checks: "path before fps" breaks both and expects
  // the path text, and "y before next point" expects point 1 to be reported ahead of point 2.
  // Others sit on both sides of a limit, such as 7200 and 7201 frames at 60 fps, or confidences
  // 0.05 and 0.049. The blanks row puts an ideographic space and a tab around the path, so
  // trimming has to cover more than ASCII spaces.
  const std::vector<Case> cases = {
      {"good", [](json::Value&) {}, "ok"},
      {"blanks around", [&](json::Value& r) { r["mediaPath"] = "\u3000 " + files.video + "\t"; }, "ok"},
      {"blanks only", [](json::Value& r) { r["mediaPath"] = "  "; }, missing},
      {"folder", [&](json::Value& r) { r["mediaPath"] = (files.dir / "folder").string(); }, missing},
      {"missing file", [&](json::Value& r) { r["mediaPath"] = (files.dir / "gone.mp4").string(); }, missing},
      {"path before fps", [&](json::Value& r) { r["mediaPath"] = "/nope"; r["sourceFps"] = 0; }, missing},
      {"fps 0", [](json::Value& r) { r["sourceFps"] = 0; }, "error: sourceFps must be from 1 to 240"},
      {"fps 241", [](json::Value& r) { r["sourceFps"] = 241; }, "error: sourceFps must be from 1 to 240"},
      {"fps 1", [](json::Value& r) { r["sourceFps"] = 1; }, "ok"},
      {"fps 240", [](json::Value& r) { r["sourceFps"] = 240; }, "ok"},
      {"fps 29.97", [](json::Value& r) { r["sourceFps"] = 29.97; },
       "reader: invalid type: floating point `29.97`, expected u32"},
      {"negative start", [](json::Value& r) { r["startFrame"] = -1; }, "reader: invalid value: integer `-1`, expected u32"},
      {"end equals start", [](json::Value& r) { r["startFrame"] = 90; }, "error: endFrame must be greater than startFrame"},
      {"120 s at 60", [](json::Value& r) { r["sourceFps"] = 60; r["endFrame"] = 7200; }, "ok"},
      {"one frame more", [](json::Value& r) { r["sourceFps"] = 60; r["endFrame"] = 7201; },
       "error: one tracking job is limited to 120 seconds"},
      {"3 points", [](json::Value& r) { r["initialPoints"].erase(3); }, quad4},
      {"5 points", [](json::Value& r) { r["initialPoints"].push_back({{"x", 0}, {"y", 0}}); }, quad4},
      {"x exactly 1", [](json::Value& r) { r["initialPoints"][1]["x"] = 1; }, "ok"},
      {"x 1.0000001", [](json::Value& r) { r["initialPoints"][2]["x"] = 1.0000001; },
       "error: initialPoints[2].x must be a finite number from 0 to 1"},
      {"y before next point", [](json::Value& r) { r["initialPoints"][1]["y"] = -0.0001; r["initialPoints"][2]["x"] = 2; },
       "error: initialPoints[1].y must be a finite number from 0 to 1"},
      {"x before y", [](json::Value& r) { r["initialPoints"][0] = {{"x", 2}, {"y", 2}}; },
       "error: initialPoints[0].x must be a finite number from 0 to 1"},
      {"point as pair", [](json::Value& r) { r["initialPoints"][0] = {0.1, 0.1}; }, "ok"},
      {"point with extra key", [](json::Value& r) { r["initialPoints"][0]["z"] = 0; }, "reader: unknown field `z`, expected `x` or `y`"},
      {"equal points", [](json::Value& r) { for (auto& p : r["initialPoints"]) p = {{"x", 0.5}, {"y", 0.5}}; },
       "error: initialPoints must form a non-degenerate clockwise quad"},
      {"collinear", [](json::Value& r) { for (int i = 0; i < 4; ++i) r["initialPoints"][i] = {{"x", 0.1 * i}, {"y", 0.1 * i}}; },
       "error: initialPoints must form a non-degenerate clockwise quad"},
      {"counter-clockwise", [](json::Value& r) { std::swap(r["initialPoints"][1], r["initialPoints"][3]); }, "ok"},
      {"Fast", [](json::Value& r) { r["trackingLevel"] = "Fast"; }, "error: trackingLevel must be \"accurate\" or \"fast\""},
      {"leading blank", [](json::Value& r) { r["trackingLevel"] = " fast"; }, "error: trackingLevel must be \"accurate\" or \"fast\""},
      {"level null", [](json::Value& r) { r["trackingLevel"] = nullptr; }, "ok"},
      {"confidence 0.05", [](json::Value& r) { r["minimumConfidence"] = 0.05; }, "ok"},
      {"confidence 0.95", [](json::Value& r) { r["minimumConfidence"] = 0.95; }, "ok"},
      {"confidence 0.049", [](json::Value& r) { r["minimumConfidence"] = 0.049; }, "error: minimumConfidence must be from 0.05 to 0.95"},
      {"confidence 0.951", [](json::Value& r) { r["minimumConfidence"] = 0.951; }, "error: minimumConfidence must be from 0.05 to 0.95"},
      {"confidence null", [](json::Value& r) { r["minimumConfidence"] = nullptr; }, "ok"},
      {"missing endFrame", [](json::Value& r) { r.erase("endFrame"); r.erase("initialPoints"); }, "reader: missing field `endFrame`"},
  };
  // Expectations don't stop the loop, so one run reports each failing row, labelled with its name.
  for (const auto& c : cases) EXPECT_EQ(with(c.edit), c.expected) << c.name;
  // Pins the length of the text with its quotes unescaped: the backslashes in the source don't
  // count.
  EXPECT_EQ(std::string("trackingLevel must be \"accurate\" or \"fast\"").size(), 42u);

  json::Value extra = files.request();
  // A known optional key next to the unknown one shows that only the latter is refused.
  extra["sampleEveryFrames"] = 6;
  extra["colour"] = "red";
  // Compares 33 characters, just past the comma, so the list of expected keys that follows needn't
  // be repeated here.
  EXPECT_EQ(validated(extra).substr(0, 33), "reader: unknown field `colour`, e");
}

TEST(MediaMaskTrackingRequest, ResolvesPathAndClampsTuning) {
  Files files;
  json::Value request = files.request();
  // Goes through the link with blanks around it, yet must resolve to clip.mp4, which shows that
  // both trimming and link resolution took place.
  request["mediaPath"] = "  " + (files.dir / "link.mp4").string() + " ";
  auto resolved = validate_media_mask_tracking_request(*read_start_request(request));
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(resolved->media_path, files.video);
  // From here to the frame limit, the values are the fallbacks for keys the request left out.
  EXPECT_EQ(resolved->sample_every_frames, 6u);
  EXPECT_EQ(resolved->max_keyframes, 240u);
  EXPECT_EQ(resolved->minimum_confidence, 0.3);
  EXPECT_EQ(resolved->max_consecutive_misses, 15u);
  EXPECT_EQ(resolved->tracking_level, "accurate");
  EXPECT_TRUE(resolved->allow_reacquisition);
  EXPECT_EQ(resolved->max_decode_dimension, 960u);
  EXPECT_EQ(resolved->max_decoded_frames, 14400u);

  struct Clamp {
    const char* key;
    std::uint32_t given, expected;
  };
  // Each key appears with a value below its range, and all but maxDecodedFrames include 0; the
  // larger values test the upper bounds.
  const Clamp clamps[] = {{"sampleEveryFrames", 0, 1},    {"sampleEveryFrames", 1000, 600}, {"maxKeyframes", 0, 2},
                          {"maxKeyframes", 1, 2},         {"maxKeyframes", 500, 240},       {"maxConsecutiveMisses", 0, 1},
                          {"maxConsecutiveMisses", 300, 240}, {"maxDecodeDimension", 0, 320}, {"maxDecodeDimension", 4000, 1920},
                          {"maxDecodedFrames", 1, 2},     {"maxDecodedFrames", 20000, 14400}};
  for (const auto& c : clamps) {
    json::Value edited = files.request();
    edited[c.key] = c.given;
    // Dereferencing without a check relies on the reader accepting these values: they are all
    // valid unsigned integers, and limits are applied later.
    auto one = validate_media_mask_tracking_request(*read_start_request(edited));
    // Success is part of the point: a count out of range is adjusted, not refused.
    ASSERT_TRUE(one);
    // Parallel to the key list below: index i must mean the same setting in both. A new clamp row
    // needs its key in both, because a row whose key matches no name compares nothing.
    const std::uint32_t values[] = {one->sample_every_frames, one->max_keyframes, one->max_consecutive_misses,
                                    one->max_decode_dimension, one->max_decoded_frames};
    const std::string keys[] = {"sampleEveryFrames", "maxKeyframes", "maxConsecutiveMisses", "maxDecodeDimension",
                                "maxDecodedFrames"};
    for (int i = 0; i < 5; ++i)
      if (keys[i] == c.key) EXPECT_EQ(values[i], c.expected) << c.key << " " << c.given;
  }

  // The array form: values in key order, later ones null or left out, at most thirteen.
  json::Value array = {files.video, 30, 0, 90, square(), nullptr, 2, nullptr, nullptr, "fast"};
  // Ten values are given. The null in sixth place falls back to 6 for sampleEveryFrames, the 2 in
  // seventh sets maxKeyframes to its lowest allowed value, and the three values after the tenth
  // are simply absent.
  auto from_array = validate_media_mask_tracking_request(*read_start_request(array));
  ASSERT_TRUE(from_array);
  EXPECT_EQ(from_array->max_keyframes, 2u);
  EXPECT_EQ(from_array->tracking_level, "fast");
  EXPECT_EQ(from_array->sample_every_frames, 6u);
  // The first thirteen values have acceptable types, so the refusal comes from the extra
  // fourteenth.
  json::Value fourteen = {files.video, 30, 0, 90, square(), 1, 2, 0.3, 1, "fast", true, 960, 100, 7};
  EXPECT_FALSE(read_start_request(fourteen));

  // Compares the whole text, which fixes key order, compact spacing and the presence of defaulted
  // keys. The path is spliced in raw, so this holds as long as it has no character that JSON would
  // escape.
  EXPECT_EQ(native_tracker_request(*from_array),
            R"({"mediaPath":")" + files.video +
                R"(","sourceFps":30,"startFrame":0,"endFrame":90,"initialPoints":[{"x":0.1,"y":0.1},{"x":0.9,"y":0.1},)"
                R"({"x":0.9,"y":0.9},{"x":0.1,"y":0.9}],"sampleEveryFrames":6,"maxKeyframes":2,"minimumConfidence":0.3,)"
                R"("maxConsecutiveMisses":15,"trackingLevel":"fast","allowReacquisition":true,"maxDecodeDimension":960,)"
                R"("maxDecodedFrames":14400})");
}

// Through the router: a reader refusal is the router's argument error, a validation refusal the
// command's own text, and nothing is registered for either.
TEST(MediaMaskTrackingRequest, RouterWrapsReaderRefusals) {
  Files files;
  shell::testing::FakeRuntime runtime;
  shell::Router router(runtime);
  MediaMaskTrackingRegistry registry;
  ASSERT_TRUE(register_commands(router, registry));
  // Wraps the request under the argument name "request" and uses a new log for each call, so
  // exactly one answer must arrive per dispatch. Zero or several answers give a text that can't
  // match an expectation.
  const auto call = [&](const json::Value& request) {
    shell::testing::AnswerLog log;
    shell::Invocation invocation{.command = "start_media_mask_tracking", .window_label = "main",
                                 .body = json::Value{{"request", request}}, .responder = log.responder()};
    EXPECT_TRUE(router.dispatch_app_command(invocation));
    return log.answers.size() == 1 ? shell::testing::describe(log.answers[0]) : std::string("no single answer");
  };
  // Not an unsigned integer, so the reader refuses it and the answer names the command and the
  // argument.
  json::Value fraction = files.request();
  fraction["sourceFps"] = 29.97;
  EXPECT_EQ(call(fraction),
            "error: invalid args `request` for command `start_media_mask_tracking`: invalid type: floating point "
            "`29.97`, expected u32");
  // Zero is a valid unsigned integer and gets past the reader; the refusal comes from validation
  // and carries no router prefix.
  json::Value slow = files.request();
  slow["sourceFps"] = 0;
  EXPECT_EQ(call(slow), "error: sourceFps must be from 1 to 240");
}

}  // namespace
}  // namespace fw::media_mask_tracker
