/*
 * Pins down the arithmetic, error texts and order of readings behind editor freeze frames. The
 * first tests call the pure helpers directly with worked sizes, crops and pixel buffers. The
 * capture and geometry tests go through ScriptedWindow, which answers from its fields, fails one
 * chosen reading and logs calls, so a test can check both the result and where the sequence
 * stopped. The focus test swaps the main thread for small posting functions that run, drop, refuse
 * or hold the closure. No real window or screen is needed.
 */
#include "editor/freeze_frame.h"

#include <cmath>

#include <gtest/gtest.h>

namespace fw::editor {
namespace {

// The longest side is capped first: 2880 × 1800 scales by 2800 / 2880 to 2800 × 1750. 3000 × 3000
// meets the byte cap instead, since 36,000,000 bytes shrink by the square root of 25,165,824 /
// 36,000,000, about 0.836, to 2508 a side. A size that would round to 0 becomes 1.
TEST(BoundedCaptureSize, CapsTheLongestSideAndTheBytes) {
  const struct {
    double w, h;
    PixelSize expected;
  } cases[] = {
      {1440, 900, {1440, 900}},   {2880, 1800, {2800, 1750}}, {5600, 3500, {2800, 1750}},
      {5120, 2880, {2800, 1575}}, {3000, 3000, {2508, 2508}}, {0.4, 0.4, {1, 1}},
  };
  for (const auto& c : cases) {
    const auto got = bounded_capture_size(c.w, c.h);
    ASSERT_TRUE(got) << c.w << "x" << c.h << ": " << got.error();
    EXPECT_EQ(*got, c.expected) << c.w << "x" << c.h;
  }
  // 2508 is the largest square that fits: 2509 × 2509 × 4 is 25,180,324, above the cap of
  // 25,165,824.
  EXPECT_EQ(bounded_capture_size(3000, 3000)->width * 2508 * 4, 25'160'256u);
}

TEST(BoundedCaptureSize, RefusesSizesThatAreNotPositiveAndFinite) {
  EXPECT_EQ(bounded_capture_size(0, 900).error(), "invalid freeze-frame size 0x900");
  EXPECT_EQ(bounded_capture_size(1440, -1).error(), "invalid freeze-frame size 1440x-1");
  EXPECT_EQ(bounded_capture_size(INFINITY, 900).error(), "invalid freeze-frame size infx900");
  // NaN compares false with every number, so a check for values at or below 0 would not catch it.
  EXPECT_FALSE(bounded_capture_size(NAN, 900));
}

// Offsets and sizes are scaled by bounded width / outer width and rounded to the nearest pixel.
// Here the factor is 0.9722: the 56 px title bar gives 54.4, so 54, and 1744 gives 1695.6, so
// 1696. Together they fill the 1750 rows exactly.
TEST(ContentCrop, ScalesTheContentAreaIntoTheBoundedPicture) {
  // Frame 2880 × 1800 with a title bar of 56 px: content 2880 × 1744.
  const auto crop = content_crop({2800, 1750}, 2880, 2880, 1744, 100, 200, 100, 256);
  EXPECT_EQ(crop, (ContentCrop{0, 54, 2800, 1696}));
  // A content view filling the frame from its top-left.
  EXPECT_EQ(content_crop({1440, 900}, 1440, 1440, 900, 10, 10, 10, 10), (ContentCrop{0, 0, 1440, 900}));
  // Content reported beyond the frame is clipped to what the picture holds; above-left counts as 0.
  EXPECT_EQ(content_crop({100, 100}, 100, 100, 100, 0, 0, 30, 40), (ContentCrop{30, 40, 70, 60}));
  // The content starts 10 px above and left of the frame; the offset of -10 becomes 0 and the size
  // stays 50 × 50.
  EXPECT_EQ(content_crop({100, 100}, 100, 50, 50, 10, 10, 0, 0), (ContentCrop{0, 0, 50, 50}));
}

TEST(CropSnapshot, CopiesTheRowsAndColumnsOfTheContent) {
  const PixelSize b{4, 3};
  std::vector<std::uint8_t> snapshot(4 * 3 * 4);
  // Each byte holds its own index, so the expected values are also source offsets: pixel (1,1)
  // starts at (1 × 4 + 1) × 4 = 20 and pixel (1,2) at 36.
  for (std::size_t i = 0; i < snapshot.size(); ++i) snapshot[i] = static_cast<std::uint8_t>(i);
  const auto out = crop_snapshot(snapshot, b, {1, 1, 2, 2});
  ASSERT_TRUE(out);
  // Pixels (1,1), (2,1), (1,2), (2,2) of a 4-pixel row.
  const std::vector<std::uint8_t> expected = {20, 21, 22, 23, 24, 25, 26, 27, 36, 37, 38, 39, 40, 41, 42, 43};
  EXPECT_EQ(*out, expected);

  // In turn: no width, no height, 3 + 2 columns of 4, 2 + 2 rows of 3, and a start beyond the
  // right edge.
  const ContentCrop refused[] = {{0, 0, 0, 1}, {0, 0, 1, 0}, {3, 0, 2, 1}, {0, 2, 1, 2}, {5, 0, 1, 1}};
  for (const auto& c : refused) EXPECT_EQ(crop_snapshot(snapshot, b, c).error(), "invalid freeze-frame content crop");
  // With 47 bytes instead of 48 even a crop lying wholly inside the picture is refused, because
  // the length must match the size exactly.
  snapshot.pop_back();
  EXPECT_EQ(crop_snapshot(snapshot, b, {0, 0, 1, 1}).error(), "invalid freeze-frame content crop");
  // 2^31 × 2^31 pixels still fit 64 bits, but times 4 bytes they reach 2^64. The overflow has its
  // own text and is found before the buffer length is compared.
  EXPECT_EQ(crop_snapshot(snapshot, {1ull << 31, 1ull << 31}, {0, 0, 1, 1}).error(),
            "source freeze-frame dimensions overflow");
}

// Builds count equal pixels in the B, G, R, A byte order of a FreezeFrame.
std::vector<std::uint8_t> pixels(std::size_t count, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), {b, g, r, a});
  return out;
}

TEST(BlankTest, SamplesEvery257thPixel) {
  EXPECT_TRUE(freeze_frame_is_blank(nullptr, 0));
  const auto three = pixels(1, 9, 9, 9, 9);
  EXPECT_TRUE(freeze_frame_is_blank(three.data(), 3));  // no whole pixel
  // 7 is the brightest value that still counts as dark, and an alpha of 255 lights nothing. 2570
  // pixels give ten samples.
  for (const auto& dark : {pixels(2570, 0, 0, 0, 255), pixels(2570, 7, 7, 7, 255), pixels(2570, 7, 0, 7, 0)})
    EXPECT_TRUE(freeze_frame_is_blank(dark.data(), dark.size()));

  // 100 samples (pixels 0 … 99 × 257): one lit sample passes, none does not.
  auto frame = pixels(99 * 257 + 1, 0, 0, 0, 255);
  // 99 × 257 + 1 pixels end exactly on the hundredth sample, so one lit sample is 1 %, which is no
  // longer below the limit.
  EXPECT_TRUE(freeze_frame_is_blank(frame.data(), frame.size()));
  frame[50 * 257 * 4 + 1] = 8;  // green of sample 50
  EXPECT_FALSE(freeze_frame_is_blank(frame.data(), frame.size()));
  // A lit pixel between samples is not seen.
  frame[50 * 257 * 4 + 1] = 0;
  // This is the blue byte of the pixel right after sample 50.
  frame[(50 * 257 + 1) * 4] = 255;
  EXPECT_TRUE(freeze_frame_is_blank(frame.data(), frame.size()));
  // 101 samples need two lit ones.
  frame = pixels(100 * 257 + 1, 0, 0, 0, 0);
  // Red of sample 0: one of 101 is 0.99 %, still blank. Blue of sample 1 then brings it to 1.98 %.
  frame[2] = 200;
  EXPECT_TRUE(freeze_frame_is_blank(frame.data(), frame.size()));
  frame[257 * 4] = 200;
  EXPECT_FALSE(freeze_frame_is_blank(frame.data(), frame.size()));
}

// A scripted editor window: readings answer the fields, errors where set; snapshots paint grey.
struct ScriptedWindow final : FreezeFrameWindow {
  double scale = 1;
  // The frame is 28 px taller than the content, and the content sits 28 px lower, as with a title
  // bar.
  Size outer{1440, 928}, inner{1440, 900};
  Position outer_at{200, 100}, inner_at{200, 128};
  bool is_maximized = false;
  std::string fail;  // the reading that fails: "scale", "outer-size", …
  std::uint8_t paint = 0x80;
  std::int32_t snapshot_result = 1;
  std::vector<std::string> calls;
  std::int32_t snap_w = 0, snap_h = 0, snap_len = 0, snap_wait = 0;

  // Logs the name before deciding whether to fail, so a failed reading is the last entry in calls.
  template <typename T>
  Result<T> answer(const char* name, T value) {
    calls.push_back(name);
    if (fail == name) return std::unexpected(std::string("no ") + name);
    return value;
  }
  Result<double> scale_factor() override { return answer("scale", scale); }
  Result<Size> outer_size() override { return answer("outer-size", outer); }
  Result<Size> inner_size() override { return answer("inner-size", inner); }
  Result<Position> outer_position() override { return answer("outer-position", outer_at); }
  Result<Position> inner_position() override { return answer("inner-position", inner_at); }
  Result<bool> maximized() override { return answer("maximized", is_maximized); }
  // An arbitrary handle value; the overrides below ignore it, so it is never dereferenced.
  Result<FwWindowRef> native_window() override { return answer("native", FwWindowRef(0x42)); }
  std::int32_t snapshot(FwWindowRef, std::int32_t w, std::int32_t h, std::uint8_t* dst, std::int32_t len,
                        std::int32_t wait) override {
    calls.push_back("snapshot");
    snap_w = w, snap_h = h, snap_len = len, snap_wait = wait;
    // Paints all four channels alike and leaves the buffer untouched when the snapshot is scripted
    // to fail.
    if (snapshot_result) std::fill(dst, dst + len, paint);
    return snapshot_result;
  }
  void teardown(FwWindowRef) override { calls.push_back("teardown"); }
};

TEST(CaptureEditorFreezeFrame, CapturesTheContentAreaAndEndsTheStream) {
  ScriptedWindow w;
  const auto frame = capture_editor_freeze_frame(w);
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_EQ(frame->width, 1440u);
  EXPECT_EQ(frame->height, 900u);
  EXPECT_EQ(frame->bytes.size(), 1440u * 900 * 4);
  EXPECT_EQ(w.snap_w, 1440);
  // The snapshot takes the whole frame of 928 rows; cropping off the 28 title bar rows afterwards
  // leaves the 900 checked above.
  EXPECT_EQ(w.snap_h, 928);
  EXPECT_EQ(w.snap_len, 1440 * 928 * 4);
  EXPECT_EQ(w.snap_wait, 400);
  const std::vector<std::string> order = {"scale",          "outer-size", "inner-size", "outer-position",
                                          "inner-position", "native",     "snapshot",   "teardown"};
  // The teardown must follow the snapshot, or the stream would stay open after the picture is
  // taken.
  EXPECT_EQ(w.calls, order);
}

TEST(CaptureEditorFreezeFrame, FirstFailureEndsWithItsText) {
  const std::pair<std::string, std::string> readings[] = {
      {"scale", "failed to read editor scale factor: no scale"},
      {"outer-size", "failed to read outer editor size: no outer-size"},
      {"inner-size", "failed to read inner editor size: no inner-size"},
      {"outer-position", "failed to read outer editor position: no outer-position"},
      {"inner-position", "failed to read inner editor position: no inner-position"},
      {"native", "failed to access editor NSWindow: no native"},
  };
  for (const auto& [reading, text] : readings) {
    ScriptedWindow w;
    w.fail = reading;
    EXPECT_EQ(capture_editor_freeze_frame(w).error(), text);
    EXPECT_EQ(w.calls.back(), reading);  // nothing read after it
  }
  // A failed snapshot still needs its teardown, unlike a failed reading, which ends before any
  // stream is used.
  ScriptedWindow failed_snapshot;
  failed_snapshot.snapshot_result = 0;
  EXPECT_EQ(capture_editor_freeze_frame(failed_snapshot).error(), "SCStream snapshot failed");
  EXPECT_EQ(failed_snapshot.calls.back(), "teardown");

  ScriptedWindow blank;
  // One below the lit threshold of 8, so a snapshot that reports success is still refused.
  blank.paint = 7;
  EXPECT_EQ(capture_editor_freeze_frame(blank).error(), "editor freeze-frame capture was blank");
  ScriptedWindow empty;
  empty.outer = {0, 900};
  EXPECT_EQ(capture_editor_freeze_frame(empty).error(), "invalid freeze-frame size 0x900");
}

// Both services divide or scale by this factor, so one call in the log proves that they stop right
// after reading it.
TEST(EditorScale, BadFactorsAreRefusedBeforeAnyOtherReading) {
  const std::pair<double, std::string> cases[] = {
      {0, "invalid editor scale factor 0"},
      {-1, "invalid editor scale factor -1"},
      {INFINITY, "invalid editor scale factor inf"},
      {NAN, "invalid editor scale factor nan"},
  };
  for (const auto& [scale, text] : cases) {
    ScriptedWindow capture, geometry;
    capture.scale = geometry.scale = scale;
    EXPECT_EQ(capture_editor_freeze_frame(capture).error(), text);
    EXPECT_EQ(read_editor_geometry(geometry).error(), text);
    EXPECT_EQ(capture.calls.size(), 1u);
    EXPECT_EQ(geometry.calls.size(), 1u);
  }
}

TEST(ReadEditorGeometry, DividesPhysicalPixelsByTheScale) {
  ScriptedWindow w;
  w.scale = 2;
  w.inner = {2880, 1744};
  w.is_maximized = true;
  // Position 200, 100 and content 2880 × 1744 are halved. The position is that of the outer frame,
  // while the size is that of the content.
  EXPECT_EQ(*read_editor_geometry(w), (EditorGeometry{100, 50, 1440, 872, true}));
  const std::pair<std::string, std::string> readings[] = {
      {"outer-position", "failed to read editor position: no outer-position"},
      {"inner-size", "failed to read editor size: no inner-size"},
      {"maximized", "failed to read editor maximized state: no maximized"},
  };
  for (const auto& [reading, text] : readings) {
    ScriptedWindow f;
    f.fail = reading;
    EXPECT_EQ(read_editor_geometry(f).error(), text);
  }
}

TEST(InspectApplicationFocus, AnswersTimesOutAndNoticesADroppedClosure) {
  // The main thread stands in as a thread that runs the closure now, late, or never.
  auto run_now = [](std::function<void()> closure) -> std::expected<void, std::string> {
    closure();
    return {};
  };
  EXPECT_EQ(inspect_application_focus(run_now, [] { return true; }), true);
  EXPECT_EQ(inspect_application_focus(run_now, [] { return false; }), false);
  // An empty is_active counts as not active instead of being called.
  EXPECT_EQ(inspect_application_focus(run_now, nullptr), false);

  // The post succeeds but the closure is destroyed on return; the wait must end through that and
  // not through the time limit.
  auto drop = [](std::function<void()>) -> std::expected<void, std::string> { return {}; };
  EXPECT_EQ(inspect_application_focus(drop, [] { return true; }).error(),
            "timed out inspecting macOS application focus: channel is empty and sending half is closed");

  auto refuse = [](std::function<void()>) -> std::expected<void, std::string> { return std::unexpected("loop gone"); };
  EXPECT_EQ(inspect_application_focus(refuse, nullptr).error(),
            "failed to inspect macOS application focus: loop gone");

  // A busy main thread: the closure is held past the limit and answers only afterwards.
  std::function<void()> held;
  // Moving the closure into held keeps its sending side alive, so the 20 ms limit is what ends the
  // wait.
  auto busy = [&](std::function<void()> closure) -> std::expected<void, std::string> {
    held = std::move(closure);
    return {};
  };
  EXPECT_EQ(inspect_application_focus(busy, [] { return true; }, std::chrono::milliseconds(20)).error(),
            "timed out inspecting macOS application focus: timed out waiting on channel");
  // The inspecting call has already returned, so the closure may not refer to anything on that
  // call's stack.
  held();  // the late answer goes nowhere
}

}  // namespace
}  // namespace fw::editor
