// The exported tracker on real clips: YUV4MPEG files written here, decoded by FFmpeg, with the
// rectangle's true corners known for every frame.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framewell_media_mask_tracker.h"

namespace {

using Json = nlohmann::json;

constexpr int kWidth = 320, kHeight = 180, kFrames = 60;

struct Rect {
  int x, y, w, h;
};

// One frame's picture: the luma plane drawn by `paint`, neutral chroma.
using Painter = std::function<void(int frame, std::vector<unsigned char>& luma)>;

struct Clip {
  std::string path;
  explicit Clip(const Painter& paint, int frames = kFrames) {
    char name[] = "/tmp/mask-clip-XXXXXX";
    const int fd = mkstemp(name);
    close(fd);
    path = name;
    std::ofstream out(path, std::ios::binary);
    out << "YUV4MPEG2 W" << kWidth << " H" << kHeight << " F30:1 Ip A1:1 C420jpeg\n";
    std::vector<unsigned char> luma(kWidth * kHeight), chroma(kWidth * kHeight / 2, 128);
    for (int f = 0; f < frames; ++f) {
      paint(f, luma);
      out << "FRAME\n";
      out.write(reinterpret_cast<const char*>(luma.data()), std::streamsize(luma.size()));
      out.write(reinterpret_cast<const char*>(chroma.data()), std::streamsize(chroma.size()));
    }
  }
  ~Clip() { std::remove(path.c_str()); }
};

void paint_rect(std::vector<unsigned char>& luma, const Rect& r, const std::function<unsigned char(int, int)>& shade) {
  for (int y = std::max(r.y, 0); y < std::min(r.y + r.h, kHeight); ++y)
    for (int x = std::max(r.x, 0); x < std::min(r.x + r.w, kWidth); ++x) luma[y * kWidth + x] = shade(x - r.x, y - r.y);
}

// A screen-like rectangle: a checker of two greys with a lighter frame, over a dark background.
void screen(std::vector<unsigned char>& luma, const Rect& r) {
  std::fill(luma.begin(), luma.end(), 24);
  paint_rect(luma, r, [](int x, int y) -> unsigned char {
    if (x < 4 || y < 4) return 230;
    return ((x / 10 + y / 10) % 2) ? 200 : 70;
  });
}

Rect moving(int frame) { return {20 + 2 * frame, 30 + frame, 120, 80}; }

Json corners_of(const Rect& r) {
  const double l = double(r.x) / kWidth, t = double(r.y) / kHeight;
  const double rr = double(r.x + r.w) / kWidth, b = double(r.y + r.h) / kHeight;
  return Json::array({{{"x", l}, {"y", t}}, {{"x", rr}, {"y", t}}, {{"x", rr}, {"y", b}}, {{"x", l}, {"y", b}}});
}

std::string track_text(const Json& request, fw_mask_tracker_is_cancelled_fn cancel = nullptr, void* context = nullptr) {
  char* text = fw_track_media_mask_json(request.dump().c_str(), cancel, nullptr, context);
  std::string copy = text;
  fw_free_media_mask_tracker_json(text);
  return copy;
}

Json request_for(const std::string& path, const Rect& start, int end_frame = kFrames - 1) {
  return {{"mediaPath", path},       {"sourceFps", 30},
          {"startFrame", 0},         {"endFrame", end_frame},
          {"initialPoints", corners_of(start)}, {"sampleEveryFrames", 6}};
}

// Largest corner distance between a keyframe and the true rectangle of its frame.
double corner_error(const Json& keyframe, const std::function<Rect(int)>& truth) {
  const Json expected = corners_of(truth(keyframe["sourceFrame"].get<int>()));
  double worst = 0;
  for (int i = 0; i < 4; ++i) {
    const double dx = keyframe["points"][i]["x"].get<double>() - expected[i]["x"].get<double>();
    const double dy = keyframe["points"][i]["y"].get<double>() - expected[i]["y"].get<double>();
    worst = std::max(worst, std::hypot(dx, dy));
  }
  return worst;
}

TEST(MaskTracking, FollowsMovingRectanglesOnRealClips) {
  struct Case {
    const char* name;
    std::function<void(std::vector<unsigned char>&, const Rect&)> draw;
    const char* level;
  };
  const Case cases[] = {
      {"textured screen, accurate", screen, "accurate"},
      {"textured screen, fast", screen, "fast"},
      {"plain white rectangle on black",
       [](std::vector<unsigned char>& luma, const Rect& r) {
         std::fill(luma.begin(), luma.end(), 0);
         paint_rect(luma, r, [](int, int) -> unsigned char { return 255; });
       },
       "accurate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clip clip([&](int f, std::vector<unsigned char>& luma) { c.draw(luma, moving(f)); });
    Json request = request_for(clip.path, moving(0));
    request["trackingLevel"] = c.level;
    const std::string text = track_text(request);
    const Json result = Json::parse(text);
    ASSERT_TRUE(result["ok"].get<bool>()) << text;
    EXPECT_TRUE(result["completed"].get<bool>()) << text;
    EXPECT_EQ(result["sourceWidth"], kWidth);
    EXPECT_EQ(result["sourceHeight"], kHeight);
    EXPECT_EQ(result["trackedFrames"], kFrames - 1);
    EXPECT_EQ(result["lastTrackedSourceFrame"], kFrames - 1);
    const Json& keyframes = result["keyframes"];
    ASSERT_EQ(keyframes.size(), 11u);
    for (std::size_t i = 0; i + 1 < keyframes.size(); ++i) EXPECT_EQ(keyframes[i]["sourceFrame"], int(6 * i));
    EXPECT_EQ(keyframes.back()["sourceFrame"], kFrames - 1);
    for (const Json& keyframe : keyframes) EXPECT_LE(corner_error(keyframe, moving), 0.02) << keyframe.dump();
    for (std::size_t i = 1; i < keyframes.size(); ++i) EXPECT_GE(result["confidenceByKeyframe"][i].get<double>(), 0.3);
    // The same clip gives the same bytes.
    EXPECT_EQ(track_text(request), text);
  }
}

TEST(MaskTracking, CoveredRectangleIsLostAfterTheMisses) {
  const Rect still{100, 50, 120, 80};
  Clip clip([&](int f, std::vector<unsigned char>& luma) {
    screen(luma, still);
    if (f >= 30 && f <= 80) paint_rect(luma, {80, 30, 160, 120}, [](int x, int y) -> unsigned char { return ((x ^ y) & 8) ? 150 : 110; });
  }, 90);
  const Json result = Json::parse(track_text(request_for(clip.path, still, 89)));
  ASSERT_TRUE(result["ok"].get<bool>()) << result.dump();
  EXPECT_TRUE(result["endedEarly"].get<bool>()) << result.dump();
  EXPECT_FALSE(result["completed"].get<bool>());
  EXPECT_NEAR(result["lostAtSourceFrame"].get<int>(), 44, 1);
  EXPECT_EQ(result["lastTrackedSourceFrame"], 29);
  for (const Json& keyframe : result["keyframes"]) EXPECT_LT(keyframe["sourceFrame"].get<int>(), 30);
}

TEST(MaskTracking, RangesAndStopsOfTheReader) {
  Clip clip([](int f, std::vector<unsigned char>& luma) { screen(luma, moving(f)); });
  {
    SCOPED_TRACE("a start beyond the end delivers no picture");
    Json request = request_for(clip.path, moving(0), 200);
    request["startFrame"] = 150;
    const Json result = Json::parse(track_text(request));
    EXPECT_TRUE(result["completed"].get<bool>()) << result.dump();
    EXPECT_EQ(result["trackedFrames"], 0);
    EXPECT_EQ(result["lastTrackedSourceFrame"], 150);
    EXPECT_EQ(result["keyframes"].size(), 1u);
  }
  {
    SCOPED_TRACE("a range inside the clip starts at its own frame");
    Json request = request_for(clip.path, moving(20), 40);
    request["startFrame"] = 20;
    const Json result = Json::parse(track_text(request));
    EXPECT_TRUE(result["completed"].get<bool>()) << result.dump();
    EXPECT_EQ(result["keyframes"][0]["sourceFrame"], 20);
    EXPECT_EQ(result["lastTrackedSourceFrame"], 40);
    EXPECT_EQ(result["trackedFrames"], 20);
    for (const Json& keyframe : result["keyframes"]) EXPECT_LE(corner_error(keyframe, moving), 0.02);
  }
  {
    SCOPED_TRACE("the frame limit");
    Json request = request_for(clip.path, moving(0));
    request["maxDecodedFrames"] = 20;
    const Json result = Json::parse(track_text(request));
    EXPECT_TRUE(result["hitFrameLimit"].get<bool>()) << result.dump();
    EXPECT_EQ(result["decodedFrames"], 20);
  }
  {
    SCOPED_TRACE("cancel after some pictures");
    int checks = 0;
    const auto cancel = [](void* context) { return ++*static_cast<int*>(context) > 8 ? 1 : 0; };
    const Json result = Json::parse(track_text(request_for(clip.path, moving(0)), cancel, &checks));
    EXPECT_TRUE(result["cancelled"].get<bool>()) << result.dump();
    EXPECT_EQ(result["decodedFrames"], 8);
  }
}

TEST(MaskTracking, FilesThatAreNoVideoEndInFailures) {
  Clip whole([](int f, std::vector<unsigned char>& luma) { screen(luma, moving(f)); });
  char name[] = "/tmp/mask-bad-XXXXXX";
  const int fd = mkstemp(name);
  close(fd);
  const std::string bad = name;
  const auto failure = [&](const std::string& bytes) {
    std::ofstream(bad, std::ios::binary | std::ios::trunc) << bytes;
    return Json::parse(track_text(request_for(bad, moving(0))));
  };
  Json result = failure("this is a text file, not a video\n");
  EXPECT_FALSE(result["ok"].get<bool>());
  EXPECT_EQ(result["error"].get<std::string>().rfind("could not create video reader: ", 0), 0u) << result.dump();

  // A clip cut in the middle of a picture still answers, with what could be read.
  std::ifstream in(whole.path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  result = failure(bytes.substr(0, bytes.size() / 2 + 1000));
  EXPECT_TRUE(result.contains("ok")) << result.dump();
  if (result["ok"].get<bool>()) EXPECT_LT(result["lastTrackedSourceFrame"].get<int>(), kFrames / 2 + 1);
  std::remove(bad.c_str());
}

}  // namespace
