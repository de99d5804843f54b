/*
 * Drives the tracker run through fakes whose samples, poses and rectangles are scripted, and
 * compares the answered JSON with hand-worked values. ScriptedRun ties the fakes to a request: a
 * test fills in frames, poses and settings, then go performs one run and parses its text. The
 * first picture in range seeds the tracker and uses up no scripted pose, so with pictures from
 * frame 10 the first pose belongs to frame 11. Re-acquisition and the arithmetic helpers are also
 * called directly, and request errors go through the exported C function.
 */
#include "media_mask_tracker/tracker_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

namespace fw::native::mask_tracker {
namespace {

using Json = nlohmann::json;

// Builds the corners in the required order: top-left, top-right, bottom-right, bottom-left. The
// default confidence of 0.9 is above the 0.3 threshold that applies when a request sets none.
Observation rect(double left, double top, double right, double bottom, float confidence = 0.9f) {
  return {{{{left, top}, {right, top}, {right, bottom}, {left, bottom}}}, confidence};
}

// Pictures at frames given by index: each entry is a presentation time and whether it has an image.
class FakeSource final : public FrameSource {
 public:
  std::vector<Sample> samples;
  std::optional<std::string> failed;
  bool cancelled = false;
  std::size_t next_index = 0;
  // Counter owned by the opener, so a test can see how often the run asked for a sample.
  int* reads = nullptr;

  // Stays true until next has come up empty, so a run that uses up its samples makes one extra
  // read to learn of the end.
  bool reading() const override { return !cancelled && !ended_; }
  std::optional<Sample> next() override {
    if (reads) ++*reads;
    if (next_index >= samples.size()) {
      ended_ = true;
      return std::nullopt;
    }
    return samples[next_index++];
  }
  void cancel() override { cancelled = true; }
  std::optional<std::string> failure() const override { return failed; }

 private:
  bool ended_ = false;
};

class FakeOpener final : public MediaOpener {
 public:
  // Remaining members keep the identity transform, so pictures are upright unless a test changes
  // this.
  TrackGeometry geometry{1920, 1080};
  std::vector<Sample> samples;
  std::optional<std::string> failed;
  // Keeps what the run asked for, which lets a test check the decoding size.
  DecodePlan plan;
  int reads = 0;
  FakeSource* source = nullptr;

  std::expected<TrackGeometry, std::string> probe(const std::string&) override { return geometry; }
  std::expected<std::unique_ptr<FrameSource>, std::string> open(const std::string&, const DecodePlan& p) override {
    plan = p;
    auto made = std::make_unique<FakeSource>();
    made->samples = samples;
    made->failed = failed;
    made->reads = &reads;
    source = made.get();
    return made;
  }
};

// Answers the scripted pose of each tracked picture in turn (none past the script's end).
class FakeTracker final : public PoseTracker {
 public:
  std::vector<std::optional<Observation>> poses;
  std::size_t calls = 0;
  // Counts the seeding, the restarts after misses and those after re-acquisition together.
  int resets = 0;
  int finishes = 0;

  void reset(const Observation&, const Picture*, int, bool) override { ++resets; }
  std::optional<Observation> track(const Picture&, int, const Observation&) override {
    // The comma expression also counts calls past the end of the script, so calls is the number of
    // pictures tracked and not the number of poses used.
    return calls < poses.size() ? poses[calls++] : (++calls, std::nullopt);
  }
  void finish() override { ++finishes; }
};

class FakeDetector final : public RectangleDetector {
 public:
  // The outer index is the detect call, the inner list the rectangles answered to that call.
  std::vector<std::vector<Observation>> found;
  std::size_t calls = 0;
  DetectionSettings settings;

  std::vector<Observation> detect(const Picture&, int, const DetectionSettings& s) override {
    settings = s;
    return calls < found.size() ? found[calls++] : (++calls, std::vector<Observation>{});
  }
};

// One run with its own fakes, request and temporary file. The object itself is the callback
// context, through which the plain function pointers reach cancel_at and progress.
struct ScriptedRun {
  std::string media;
  FakeOpener opener;
  FakeTracker tracker;
  FakeDetector detector;
  Json request;
  // Number of reads after which the cancel callback answers yes; a negative value disables it.
  int cancel_at = -1;
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;

  ScriptedRun() {
    // The request check calls stat on the path, so a real file has to exist even though the fake
    // opener does not read it. mkstemp fills in the X characters and creates the file; the
    // descriptor is closed since the name is enough.
    char name[] = "/tmp/mask-tracker-XXXXXX";
    const int fd = mkstemp(name);
    close(fd);
    media = name;
    // With a spacing of 1, each accepted pose becomes a keyframe while there is room, and three
    // misses in a row lose the mask.
    request = {{"mediaPath", media},
               {"sourceFps", 30},
               {"startFrame", 10},
               {"endFrame", 100},
               {"initialPoints", Json::parse(R"([{"x":0.25,"y":0.25},{"x":0.75,"y":0.25},{"x":0.75,"y":0.75},{"x":0.25,"y":0.75}])")},
               {"sampleEveryFrames", 1},
               {"maxConsecutiveMisses", 3}};
  }
  ~ScriptedRun() { std::remove(media.c_str()); }

  // Pictures at frames `from`..`to` at 30 fps.
  void frames(int from, int to) {
    // Multiplying by 30 and rounding in the run gives back f exactly, so tests can speak in frame
    // numbers.
    for (int f = from; f <= to; ++f) opener.samples.push_back({f / 30.0, std::make_shared<Picture>()});
  }
  // `count` tracked poses equal to the start pose.
  void steady(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) tracker.poses.push_back(rect(0.25, 0.25, 0.75, 0.75));
  }

  Json go() {
    // The temporary string from dump lives until the end of this full expression, so its pointer
    // stays valid for the whole call.
    const std::string text = run_tracker(
        request.dump().c_str(),
        [](void* context) {
          const auto* run = static_cast<ScriptedRun*>(context);
          // Compares finished reads, so cancel_at 3 stops the run before its fourth read.
          return run->cancel_at >= 0 && run->opener.reads >= run->cancel_at ? 1 : 0;
        },
        [](void* context, std::int64_t frame, std::int64_t decoded) {
          static_cast<ScriptedRun*>(context)->progress.emplace_back(frame, decoded);
        },
        this, TrackerParts{&opener, &tracker, &detector});
    return Json::parse(text);
  }
};

std::vector<std::int64_t> keyframe_frames(const Json& result) {
  std::vector<std::int64_t> out;
  for (const auto& k : result["keyframes"]) out.push_back(k["sourceFrame"].get<std::int64_t>());
  return out;
}

TEST(MaskTrackerRun, StartPictureAndKeyframeSampling) {
  {  // No picture in range: one keyframe, nothing tracked.
    ScriptedRun run;
    // The first read finds nothing, so the loop ends at once and the start keyframe is the whole
    // result.
    const Json result = run.go();
    EXPECT_EQ(result["completed"], true);
    EXPECT_EQ(keyframe_frames(result), std::vector<std::int64_t>{10});
    EXPECT_EQ(result["lastTrackedSourceFrame"], 10);
    EXPECT_EQ(result["trackedFrames"], 0);
    EXPECT_EQ(result["lostAtSourceFrame"], nullptr);
  }
  {  // The first picture in range (frame 12) is the start picture, never tracked; pictures before
     // the range are decoded and skipped; one beyond it ends the run.
    ScriptedRun run;
    run.frames(8, 8);
    run.frames(12, 15);
    run.frames(101, 103);
    run.request["sampleEveryFrames"] = 2;
    // Three poses for frames 13, 14 and 15, as frame 12 goes to seeding.
    run.steady(3);
    const Json result = run.go();
    EXPECT_EQ(run.tracker.calls, 3u);
    // Frame 8, frames 12 to 15 and frame 101; the run stops there and leaves 102 and 103 unread.
    EXPECT_EQ(result["decodedFrames"], 6);
    EXPECT_EQ(result["trackedFrames"], 3);
    // Frame 13 is 3 after keyframe 10 and is sampled, 14 is just 1 later and is not, and 15 is 2
    // later and is.
    EXPECT_EQ(keyframe_frames(result), (std::vector<std::int64_t>{10, 13, 15}));
    EXPECT_EQ(result["lastTrackedSourceFrame"], 15);
    EXPECT_EQ(result["completed"], true);
    ASSERT_EQ(run.progress.size(), 6u);
    EXPECT_EQ(run.progress.front(), (std::pair<std::int64_t, std::int64_t>{8, 1}));
    EXPECT_EQ(run.progress.back(), (std::pair<std::int64_t, std::int64_t>{101, 6}));
    // Equal to the decoded count, because the run breaks off at frame 101 and does not read on to
    // the end.
    EXPECT_EQ(run.opener.reads, 6);
  }
  {  // maxKeyframes 2: the start and the first sampled pose, no final one.
    ScriptedRun run;
    run.frames(10, 30);
    run.steady(20);
    run.request["maxKeyframes"] = 2;
    run.request["sampleEveryFrames"] = 5;
    // Frame 15 takes the second and last place, so the final pose at frame 30 finds no room.
    EXPECT_EQ(keyframe_frames(run.go()), (std::vector<std::int64_t>{10, 15}));
  }
  {  // sampleEveryFrames 1 over 300 frames: the cap of 240, no final keyframe.
    ScriptedRun run;
    run.request["endFrame"] = 400;
    run.frames(10, 310);
    run.steady(300);
    const Json result = run.go();
    EXPECT_EQ(result["keyframes"].size(), 240u);
    // The start keyframe at 10 plus 239 poses at frames 11 to 249 make 240. Tracking goes on after
    // the list is full, which is why the last tracked frame is still 310.
    EXPECT_EQ(result["keyframes"].back()["sourceFrame"], 249);
    EXPECT_EQ(result["lastTrackedSourceFrame"], 310);
  }
}

TEST(MaskTrackerRun, EndsByLimitCancelLossAndDecodingFailure) {
  {  // The limit reached on the last picture is still seen before the next read.
    ScriptedRun run;
    run.frames(10, 14);
    run.steady(4);
    run.request["maxDecodedFrames"] = 5;
    const Json result = run.go();
    EXPECT_EQ(result["hitFrameLimit"], true);
    EXPECT_EQ(result["endedEarly"], true);
    EXPECT_EQ(result["completed"], false);
    EXPECT_TRUE(run.opener.source->cancelled);
    // The keyframes gathered before the limit stay in the result.
    EXPECT_EQ(keyframe_frames(result), (std::vector<std::int64_t>{10, 11, 12, 13, 14}));
  }
  {  // Cancel before the fourth read: poses so far, cancelled.
    ScriptedRun run;
    run.frames(10, 20);
    run.steady(10);
    run.cancel_at = 3;
    const Json result = run.go();
    EXPECT_EQ(result["cancelled"], true);
    EXPECT_EQ(result["endedEarly"], true);
    // The three reads delivered frames 10, 11 and 12, and the poses of the last two were accepted.
    EXPECT_EQ(result["lastTrackedSourceFrame"], 12);
    EXPECT_EQ(run.opener.reads, 3);
  }
  {  // maxConsecutiveMisses 1 without re-acquisition: the first rejected picture is the lost frame.
    ScriptedRun run;
    run.frames(10, 20);
    run.request["maxConsecutiveMisses"] = 1;
    run.request["sampleEveryFrames"] = 100;
    // Frame 11 passes. Frame 12 has the same shape but confidence 0.1, below the threshold of 0.3.
    run.tracker.poses = {rect(0.25, 0.25, 0.75, 0.75), rect(0.25, 0.25, 0.75, 0.75, 0.1f)};
    const Json result = run.go();
    EXPECT_EQ(result["lostAtSourceFrame"], 12);
    // A spacing of 100 rules out sampling, so frame 11 comes from the keyframe added after the
    // loop.
    EXPECT_EQ(keyframe_frames(result), (std::vector<std::int64_t>{10, 11}));  // the final pose
    // Without allowReacquisition a refused pose must not reach the detector.
    EXPECT_EQ(run.detector.calls, 0u);
  }
  {  // Misses below the limit restart the tracker from the last accepted pose.
    ScriptedRun run;
    run.frames(10, 20);
    // Frames 11 and 12 miss, 13 is accepted and clears the count, and 14 to 16 miss. Without that
    // clearing the mask would already be lost at 14.
    run.tracker.poses = {std::nullopt, std::nullopt, rect(0.25, 0.25, 0.75, 0.75), std::nullopt, std::nullopt, std::nullopt};
    const Json result = run.go();
    EXPECT_EQ(result["lostAtSourceFrame"], 16);
    EXPECT_EQ(result["trackedFrames"], 1);
    // One reset for the start picture and one for each miss below the limit, at 11, 12, 14 and 15.
    // The third miss at 16 ends the run without a reset.
    EXPECT_EQ(run.tracker.resets, 1 + 4);
  }
  {
    ScriptedRun run;
    run.frames(10, 12);
    // No poses are scripted, so frames 11 and 12 are two misses, one short of the limit. The run
    // thus reaches the end of the samples, and the decoding failure replaces the whole result.
    run.opener.failed = "broken stream";
    EXPECT_EQ(run.go(), Json::parse(R"({"ok":false,"error":"video decoding failed: broken stream"})"));
  }
}

// Which tracked poses are accepted (the pose at frame 11, the start pose 0.25..0.75).
TEST(MaskTrackerRun, AcceptanceRules) {
  struct Case {
    const char* name;
    Observation pose;
    bool accepted;
  };
  // h is half the diagonal of a square of side 0.5, about 0.354. The turned square keeps the area
  // of 0.25 while its box grows to 0.5, a ratio well inside the allowed range.
  const double c = 0.5, h = 0.25 * std::sqrt(2.0);
  // The start square turned 45 degrees, its corners on the axes: box twice the area, polygon equal.
  const Observation turned{{{{c, c - h}, {c + h, c}, {c, c + h}, {c - h, c}}}, 0.9f};
  // A sliver along the box's diagonal: its box is the start box, its polygon almost nothing.
  const Observation sliver{{{{0.25, 0.25}, {0.26, 0.25}, {0.75, 0.75}, {0.74, 0.75}}}, 0.9f};
  // The size limits themselves are allowed: the full picture is exactly four times 0.25, and side
  // 0.25 gives 0.0625, exactly a quarter. Side 0.24 gives 0.0576 and is refused. The sliver covers
  // 0.005, far below a quarter.
  const std::vector<Case> cases = {
      {"same", rect(0.25, 0.25, 0.75, 0.75), true},
      {"box four times", rect(0.0, 0.0, 1.0, 1.0), true},
      {"box over four times", rect(0.0, 0.0, 1.0, 1.0), false},
      {"box a quarter", rect(0.375, 0.375, 0.625, 0.625), true},
      {"box under a quarter", rect(0.38, 0.38, 0.62, 0.62), false},
      {"low confidence", rect(0.25, 0.25, 0.75, 0.75, 0.29f), false},
      {"turned", turned, true},
      {"sliver", sliver, false},
  };
  for (const auto& one : cases) {
    ScriptedRun run;
    run.frames(10, 11);
    // Polygon areas are clamped to the picture, so the pose cannot be made any larger; the start
    // square shrinks instead. Side 0.48 has area 0.2304, and four times that is 0.9216, less than
    // the full picture.
    run.request["initialPoints"] =
        std::string(one.name) == "box over four times"
            ? Json::parse(R"([{"x":0.26,"y":0.26},{"x":0.74,"y":0.26},{"x":0.74,"y":0.74},{"x":0.26,"y":0.74}])")
            : run.request["initialPoints"];
    run.tracker.poses = {one.pose};
    // A single refusal then loses the mask, so both result fields below must tell the same story.
    run.request["maxConsecutiveMisses"] = 1;
    const Json result = run.go();
    EXPECT_EQ(result["trackedFrames"] == 1, one.accepted) << one.name;
    EXPECT_EQ(result["lostAtSourceFrame"].is_null(), one.accepted) << one.name;
  }
}

// Which detected rectangle re-acquisition picks for a seed at 0.25..0.75 (the start pose too).
TEST(MaskTrackerRun, ReacquisitionChoosesAndPassesOver) {
  struct Case {
    const char* name;
    std::vector<Observation> found;
    int chosen;  // index into found, -1 for none
  };
  // The far find has its centre about 0.57 away and no overlap. Nested sides of 0.3 and 0.35 cover
  // 36 % and 49 % of the seed, on either side of the 45 % limit. The tied pair is one square
  // listed from different corners, so its scores are equal and the order decides.
  const std::vector<Case> cases = {
      {"none", {}, -1},
      {"the only one", {rect(0.3, 0.3, 0.8, 0.8)}, 0},
      {"far and apart", {rect(0.8, 0.0, 1.0, 0.2)}, -1},
      {"apart but near", {rect(0.76, 0.3, 0.99, 0.7)}, -1},  // sizeR below 0.25
      {"nested under 45 %", {rect(0.3, 0.3, 0.6, 0.6)}, -1},
      {"nested 49 %", {rect(0.3, 0.3, 0.65, 0.65)}, 0},
      {"better overlap wins", {rect(0.4, 0.4, 0.9, 0.9), rect(0.26, 0.26, 0.76, 0.76)}, 1},
      {"equal scores keep the first", {rect(0.3, 0.3, 0.8, 0.8), Observation{{{{0.8, 0.3}, {0.8, 0.8}, {0.3, 0.8}, {0.3, 0.3}}}, 0.9f}}, 0},
      {"polygon too small", {Observation{{{{0.25, 0.25}, {0.26, 0.25}, {0.75, 0.75}, {0.74, 0.75}}}, 0.9f}}, -1},
  };
  for (const auto& one : cases) {
    FakeDetector detector;
    detector.found = {one.found};
    const auto seed = rect(0.25, 0.25, 0.75, 0.75);
    // The seed doubles as the reference, so the terms for both agree and the cases depend on a
    // single comparison.
    const auto chosen = reacquire_rectangle(detector, Picture{}, 1, seed, seed, 0.3f);
    if (one.chosen < 0) {
      EXPECT_FALSE(chosen) << one.name;
    } else {
      ASSERT_TRUE(chosen) << one.name;
      // The first corner's x differs between the finds of a case, even for the tied pair with 0.3
      // and 0.8, and so tells which one was picked.
      EXPECT_EQ(chosen->corners[0].x, one.found[one.chosen].corners[0].x) << one.name;
    }
  }
  FakeDetector detector;
  // Nothing is scripted for this detector, so these calls serve to show the settings passed: 0.65
  // times 0.3 is 0.195, while 0.65 times 0.05 is 0.0325 and is raised to 0.05.
  reacquire_rectangle(detector, Picture{}, 1, rect(0, 0, 1, 1), rect(0, 0, 1, 1), 0.3f);
  EXPECT_FLOAT_EQ(detector.settings.minimum_confidence, 0.195f);
  reacquire_rectangle(detector, Picture{}, 1, rect(0, 0, 1, 1), rect(0, 0, 1, 1), 0.05f);
  EXPECT_FLOAT_EQ(detector.settings.minimum_confidence, 0.05f);
  EXPECT_EQ(detector.settings.maximum_observations, 12);

  // In a run: a found rectangle replaces the pose, resets the tracker, counts as tracked and keeps
  // its own confidence.
  ScriptedRun run;
  run.frames(10, 12);
  run.request["allowReacquisition"] = true;
  // Frame 11 fails and goes to the detector; frame 12 uses the second pose and is accepted
  // normally.
  run.tracker.poses = {std::nullopt, rect(0.3, 0.3, 0.8, 0.8)};
  run.detector.found = {{rect(0.3, 0.3, 0.8, 0.8, 0.7f)}};
  const Json result = run.go();
  EXPECT_EQ(result["reacquisitionFrames"], Json::parse("[11]"));
  EXPECT_EQ(result["trackedFrames"], 2);
  EXPECT_EQ(keyframe_frames(result), (std::vector<std::int64_t>{10, 11, 12}));
  // Confidence is stored as a float and widened, so the expected value is the widened 0.7f and not
  // 0.7.
  EXPECT_DOUBLE_EQ(result["confidenceByKeyframe"][1].get<double>(), double(0.7f));
  // One for the start picture and one for the rectangle found at frame 11.
  EXPECT_EQ(run.tracker.resets, 2);
}

TEST(MaskTrackerRun, ArithmeticAndNormalisation) {
  EXPECT_EQ(normalise_confidence(std::nanf("")), 0.3f);
  EXPECT_EQ(normalise_confidence(0), 0.3f);
  EXPECT_EQ(normalise_confidence(-1), 0.3f);
  EXPECT_EQ(normalise_confidence(0.99f), 0.95f);
  EXPECT_EQ(normalise_confidence(0.01f), 0.05f);
  EXPECT_EQ(normalise_confidence(0.5f), 0.5f);

  struct Turn {
    TrackGeometry track;
    int orientation;
    std::pair<double, double> shown;
  };
  // The last two rows lie on either side of the 0.001 tolerance: 0.0005 still reads as a quarter
  // turn, 0.002 falls back to upright. The displayed size uses the exact matrix in both cases, so
  // its expected values repeat the small terms.
  const Turn turns[] = {
      {{1920, 1080, 1, 0, 0, 1}, 1, {1920, 1080}},
      {{1920, 1080, 0, 1, -1, 0}, 6, {1080, 1920}},
      {{1920, 1080, 0, -1, 1, 0}, 8, {1080, 1920}},
      {{1920, 1080, -1, 0, 0, -1}, 3, {1920, 1080}},
      {{1920, 1080, 0.0005, 1, -1, 0.0005}, 6, {std::abs(1920 * 0.0005 - 1080), 1920 + 1080 * 0.0005}},
      {{1920, 1080, 0.002, 1, -1, 0}, 1, {std::abs(1920 * 0.002 - 1080), 1920}},
  };
  for (const auto& t : turns) {
    EXPECT_EQ(picture_orientation(t.track), t.orientation);
    EXPECT_EQ(oriented_size(t.track), t.shown);
  }
  EXPECT_EQ(decode_size({1920, 1080}, 960), (std::pair{960, 540}));
  EXPECT_EQ(decode_size({640, 360}, 960), (std::pair{640, 360}));
  EXPECT_EQ(decode_size({3000, 1}, 320), (std::pair{320, 2}));
  const TimeRange range = decode_range(30, 90, 30);
  EXPECT_EQ(range.start, 58000);                  // 29/30 s
  EXPECT_EQ(range.duration, 182000 - 58000);      // to 91/30 s
  EXPECT_EQ(decode_range(0, 10, 30).start, 0);

  // Frame numbers round halves away from zero: 1.25 s at 2 fps is frame 3.
  ScriptedRun run;
  run.request["sourceFps"] = 2;
  run.request["startFrame"] = 0;
  run.request["endFrame"] = 10;
  // The first sample seeds at frame 0 and the second takes the single scripted pose.
  run.opener.samples = {{0.0, std::make_shared<Picture>()}, {1.25, std::make_shared<Picture>()}};
  run.steady(1);
  const Json result = run.go();
  EXPECT_EQ(result["lastTrackedSourceFrame"], 3);
  // The default limit of 960 halves the fake's width of 1920.
  EXPECT_EQ(run.opener.plan.width, 960);
}

TEST(MaskTrackerRun, ExportedFunctionReadsTheRequest) {
  ScriptedRun run;
  const auto answer = [](const char* request) {
    char* text = fw_track_media_mask_json(request, nullptr, nullptr, nullptr);
    // Copied before the release, because the returned memory is gone after the next line.
    std::string copy = text;
    fw_free_media_mask_tracker_json(text);
    return Json::parse(copy)["error"].get<std::string>();
  };
  const auto with = [&](std::function<void(Json&)> edit) {
    // Edits a copy, so no case sees the change of another.
    Json request = run.request;
    edit(request);
    return answer(request.dump().c_str());
  };
  EXPECT_EQ(answer(nullptr), "missing tracker request");
  EXPECT_EQ(answer("[1]"), "invalid tracker request: expected an object");
  EXPECT_EQ(answer("{").substr(0, 25), "invalid tracker request: ");
  EXPECT_EQ(with([](Json& r) { r["mediaPath"] = ""; }), "mediaPath must name an existing local file");
  EXPECT_EQ(with([](Json& r) { r["initialPoints"].erase(0); }),
            "initialPoints must contain exactly four points in top-left, top-right, bottom-right, bottom-left order");
  EXPECT_EQ(with([](Json& r) { r["initialPoints"][1] = Json::array({0.5, 0.5}); }), "each initial point must be an object");
  EXPECT_EQ(with([](Json& r) { r["initialPoints"][2]["y"] = 1.5; }), "initialPoints[2] must use finite x/y coordinates from 0 to 1");
  EXPECT_EQ(with([](Json& r) { r["startFrame"] = -4; }),
            "startFrame must be non-negative and endFrame must be greater than startFrame");
  // The text "30" is no number, so the rate falls back to 1 and frames 10 to 131 last 121 seconds.
  EXPECT_EQ(with([](Json& r) { r["sourceFps"] = "30"; r["endFrame"] = 131; }), "one tracking job is limited to 120 seconds");
  // Shows that the fraction is dropped: 3601 frames last just over 120 seconds at 30 fps, but
  // would last about 116.5 at 30.9.
  EXPECT_EQ(with([](Json& r) { r["sourceFps"] = 30.9; r["endFrame"] = 3611; }), "one tracking job is limited to 120 seconds");
  // An empty file is no media libavformat can open.
  EXPECT_EQ(with([](Json&) {}).rfind("could not create video reader: ", 0), 0u);

  // Identical input, identical bytes.
  ScriptedRun a, b;
  // Both runs get the same path, so their requests match completely and any difference in the text
  // would come from the run.
  for (ScriptedRun* r : {&a, &b}) {
    r->request["mediaPath"] = run.media;
    r->frames(10, 40);
    r->steady(30);
  }
  const auto text = [](ScriptedRun& r) {
    // Passes no callbacks, which the run accepts, and returns the raw text, since parsing would
    // hide differences in key order or number format.
    return run_tracker(r.request.dump().c_str(), nullptr, nullptr, nullptr, TrackerParts{&r.opener, &r.tracker, &r.detector});
  };
  EXPECT_EQ(text(a), text(b));
}

}  // namespace
}  // namespace fw::native::mask_tracker
