/*
 * Checks how preview media is derived from saved editor states with a table: each row holds a JSON
 * document and the one-line text its media must give. The unedited media is built and checked
 * first, then serves as the fallback for every row, so a document with nothing usable is
 * recognised by equality with it. The paths are plain text and need not exist, since the
 * derivation does no I/O.
 */
#include "library/browser_media.h"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

namespace fw::library {
namespace {

// All six fields go into the text, so one string comparison covers them and a failure message
// shows the whole media.
std::string describe(const BrowserMedia& m) {
  // Whole numbers keep their fraction, hence "2.0" in the expected texts. The last placeholder
  // stays empty for unedited media, so the default ends in "d5.0".
  return fmt::format("{} {} {} x{} d{}{}", m.source.string(), json::format_float(m.start), json::format_float(m.end),
                     json::format_float(m.speed), json::format_float(m.duration), m.edited ? " edited" : "");
}

// Differs from the "/old/Take.framewell" of the moved-bundle rows, so a re-rooted source can be
// told from one left alone.
constexpr const char* kBundle = "/new/Take 2.framewell";

// The media each save document yields for a bundle now at kBundle; "default" is the unedited media.
TEST(BrowserMedia, FromSaveDocuments) {
  // Without a "video_file" the name is "recording.mp4"; 5000 ms give an end and a duration of 5.0
  // s.
  const BrowserMedia fallback = default_browser_media(kBundle, *json::parse(R"({"duration_ms": 5000})"));
  EXPECT_EQ(describe(fallback), "/new/Take 2.framewell/recording/recording.mp4 0.0 5.0 x1.0 d5.0");
  // A "duration_ms" that is text counts as 0, like an absent one, while the given "video_file" is
  // still used.
  EXPECT_EQ(describe(default_browser_media(kBundle, *json::parse(R"({"video_file": "v.mov", "duration_ms": "x"})"))),
            "/new/Take 2.framewell/recording/v.mov 0.0 0.0 x1.0 d0.0");

  // A visible video overlay of 600 frames from source frame 120, at 60 fps.
  const std::string clip = R"("type": "video", "src": "/Users/a/clip.mp4", "durationInFrames": 600)";
  struct Case {
    const char* what;
    // Owned text, because some rows splice `clip` into their document.
    std::string save;
    // Either the text from describe() or the word "default" for media equal to the fallback.
    std::string expected;
  };
  // Frames become seconds at 60 per second unless "compositionFps" is given. With "from" 5 and 9
  // and 60 frames each, the later item ends at frame 69, so the composition lasts 69 / 60 = 1.15 s
  // although the played clip ends at 1.0. At 30 fps, a segment from frame 30 to 3000 starts at 1.0
  // s and is cut to the item's 30 frames, ending at 2.0. An fps of 0.5 counts as 1 and a speed of
  // 0 as 0.001: two frames last 2.0 s and use 0.002 s of source.
  const Case cases[] = {
      {"no state", R"({"label": null})", "default"},
      {"state not an object", R"({"data": [1]})", "default"},
      {"document not an object", R"([1])", "default"},
      {"no overlays", R"({"data": {"overlays": {}}})", "default"},
      {"plain overlay", R"({"data": {"overlays": [{)" + clip + R"(, "videoStartTime": 120}]}})",
       "/Users/a/clip.mp4 2.0 12.0 x1.0 d10.0 edited"},
      {"active segment: the first whose start is before its end",
       R"({"data": {"overlays": [{"type": "video", "src": "/c.mp4", "durationInFrames": 300, "speed": 1,
          "segments": [{"startFrame": 50, "endFrame": 50}, 7, {"startFrame": 60, "endFrame": 240, "speed": 2}]}]}})",
       "/c.mp4 1.0 4.0 x2.0 d5.0 edited"},
      {"segment end past the item", R"({"data": {"compositionFps": 30, "overlays": [{"type": "video", "src": "/c.mp4",
          "durationInFrames": 30, "segments": [{"startFrame": 30, "endFrame": 3000}]}]}})",
       "/c.mp4 1.0 2.0 x1.0 d1.0 edited"},
      {"fps below 1 and a speed of 0", R"({"data": {"compositionFps": 0.5, "overlays": [{"type": "video",
          "src": "/c.mp4", "durationInFrames": 2, "speed": 0}]}})",
       "/c.mp4 0.0 0.002 x0.001 d2.0 edited"},
      {"hidden overlays are never picked",
       R"({"data": {"overlays": [
          {"type": "video", "src": "/a.mp4", "durationInFrames": 60, "styles": {"opacity": 0}},
          {"type": "video", "src": "/b.mp4", "durationInFrames": 0},
          {"type": "video", "src": "/c.mp4", "durationInFrames": 60, "content": "__camera_overlay__"},
          {"type": "video", "src": "/d.mp4", "durationInFrames": 60, "styles": {"_screenReplacement": true}},
          {"type": "image", "src": "/e.png", "durationInFrames": 60},
          {"type": "video", "src": "/f.mp4", "durationInFrames": "60"}]}})",
       "default"},
      {"a numeric opacity above 0 and a missing styles pass",
       R"({"data": {"overlays": [{"type": "video", "src": "/a.mp4", "durationInFrames": 60, "from": 5,
          "styles": {"opacity": 0.5, "_screenReplacement": "yes"}}, {"type": "video", "src": "/b.mp4", "durationInFrames": 60, "from": 9}]}})",
       "/a.mp4 0.0 1.0 x1.0 d1.15 edited"},
      {"smallest from, then row, then array order",
       R"({"data": {"overlays": [{"type": "video", "src": "/30.mp4", "durationInFrames": 60, "from": 30},
          {"type": "video", "src": "/10-row2.mp4", "durationInFrames": 60, "from": 10, "row": 2},
          {"type": "video", "src": "/10-row1.mp4", "durationInFrames": 60, "from": 10, "row": 1},
          {"type": "video", "src": "/10-row1-later.mp4", "durationInFrames": 60, "from": 10, "row": 1}]}})",
       "/10-row1.mp4 0.0 1.0 x1.0 d1.5 edited"},
      {"zoom items do not lengthen the duration; other items do",
       R"({"data": {"overlays": [{)" + clip + R"(}, {"type": "zoom", "from": 0, "durationInFrames": 6000},
          {"type": "text", "from": 100, "durationInFrames": 1100}, "odd"]}})",
       "/Users/a/clip.mp4 0.0 10.0 x1.0 d20.0 edited"},
      {"asset URL, percent-decoded", R"({"data": {"overlays": [{"type": "video", "durationInFrames": 60,
          "src": "asset://localhost/%2FUsers%2Fa%2Fclip.mp4"}]}})",
       "/Users/a/clip.mp4 0.0 1.0 x1.0 d1.0 edited"},
      {"a path keeps its escapes", R"({"data": {"overlays": [{"type": "video", "durationInFrames": 60,
          "src": "/Users/a/my%20clip.mp4"}]}})",
       "/Users/a/my%20clip.mp4 0.0 1.0 x1.0 d1.0 edited"},
      {"file URL", R"({"data": {"overlays": [{"type": "video", "durationInFrames": 60, "src": "file:///tmp/x%41.mp4"}]}})",
       "/tmp/xA.mp4 0.0 1.0 x1.0 d1.0 edited"},
      {"asset URL not absolute", R"({"data": {"overlays": [{"type": "video", "durationInFrames": 60,
          "src": "asset://localhost/clip.mp4"}]}})", "default"},
      {"incomplete escape", R"({"data": {"overlays": [{"type": "video", "durationInFrames": 60, "src": "asset://localhost/%2"}]}})",
       "default"},
      {"escape to invalid UTF-8", R"({"data": {"overlays": [{"type": "video", "durationInFrames": 60,
          "src": "https://asset.localhost/%2F%FF.mp4"}]}})", "default"},
      {"blob URL", R"({"data": {"overlays": [{"type": "video", "durationInFrames": 60, "src": "blob:abc"}]}})", "default"},
      {"empty src", R"({"data": {"overlays": [{"type": "video", "durationInFrames": 60, "src": ""}]}})", "default"},
      {"moved bundle: media re-rooted", R"({"data": {"overlays": [{"type": "video", "durationInFrames": 60,
          "_mediaBundlePath": "/old/Take.framewell", "src": "/old/Take.framewell/media/recordings/a.mp4"}]}})",
       "/new/Take 2.framewell/media/recordings/a.mp4 0.0 1.0 x1.0 d1.0 edited"},
      {"moved bundle: the state's path, the recording folder", R"({"data": {"_projectBundlePath": "/old/Take.framewell/",
          "overlays": [{"type": "video", "durationInFrames": 60, "src": "/old/Take.framewell/./recording/recording.mp4"}]}})",
       "/new/Take 2.framewell/recording/recording.mp4 0.0 1.0 x1.0 d1.0 edited"},
      {"moved bundle: uploads stay", R"({"data": {"_projectBundlePath": "/old/Take.framewell", "overlays": [{"type": "video",
          "durationInFrames": 60, "src": "/old/Take.framewell/uploads/a.mp4"}]}})",
       "/old/Take.framewell/uploads/a.mp4 0.0 1.0 x1.0 d1.0 edited"},
      {"moved bundle: outside stays", R"({"data": {"_projectBundlePath": "/old/Take.framewell", "overlays": [{"type": "video",
          "durationInFrames": 60, "src": "/old/Take.framewell2/media/a.mp4"}]}})",
       "/old/Take.framewell2/media/a.mp4 0.0 1.0 x1.0 d1.0 edited"},
  };
  for (const Case& c : cases) {
    auto save = json::parse(c.save);
    // Ends the test at a row whose JSON does not parse, since the next line dereferences the
    // result.
    ASSERT_TRUE(save) << c.what << ": " << save.error();
    const BrowserMedia media = media_from_save(kBundle, *save, fallback);
    // Media taken from an overlay has `edited` true, so it cannot equal the fallback even with the
    // same source and times. A mismatch here does not stop the later rows.
    EXPECT_EQ(media == fallback ? "default" : describe(media), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace fw::library
