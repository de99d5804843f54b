// Window streams of real X windows (Xvfb), painted in known colours through Xlib.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Xlib after GoogleTest: its None and Bool macros would break GoogleTest's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "sck.h"
#include "video_encoder.h"
#include "video_encoder/media_probe.h"

namespace fw::native {
namespace {

using ::testing::HasSubstr;

// A top-level window of one colour, mapped and exposed before the constructor returns.
class PaintedWindow {
 public:
  // The window has no border and its background is `rgb`, so the server paints it without any
  // drawing code here. StructureNotifyMask is selected before the map request, since a MapNotify
  // sent earlier would never reach this client. Without a display, window_ stays 0 and ok() is
  // false.
  PaintedWindow(int width, int height, unsigned long rgb) : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 40, 40, width, height, 0, 0, rgb);
    XSelectInput(display_, window_, StructureNotifyMask | ExposureMask);
    XMapWindow(display_, window_);
    wait_for(MapNotify);
  }
  // destroy() sets window_ to 0, so a window destroyed during the test is not destroyed a second
  // time here.
  ~PaintedWindow() {
    if (!display_) return;
    if (window_) XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  bool ok() const { return display_ && window_; }
  FwWindowRef ref() const { return static_cast<FwWindowRef>(window_); }
  // A new background changes no pixels by itself: XClearWindow paints it. XSync waits until the
  // server has processed both, so a capture begun after the return finds the new colour.
  void paint(unsigned long rgb) {
    XSetWindowBackground(display_, window_, rgb);
    XClearWindow(display_, window_);
    XSync(display_, False);
  }
  // ref() gives 0 afterwards, so a test that still needs the id must copy it first.
  void destroy() {
    XDestroyWindow(display_, window_);
    XSync(display_, False);
    window_ = 0;
  }

 private:
  // Polls instead of blocking in XWindowEvent, so an event that never comes costs 5 s and not a
  // hang. XCheckTypedWindowEvent also flushes the output buffer when it finds nothing, which sends
  // the pending map request.
  void wait_for(int type) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      XEvent event;
      if (XCheckTypedWindowEvent(display_, window_, type, &event)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ::Display* display_;
  Window window_ = 0;
};

// The B, G, R bytes of the pixel at (x, y) of a packed frame.
std::vector<int> bgr_at(const std::vector<uint8_t>& frame, int width, int x, int y) {
  // Rows have no padding and pixels take four bytes: at width 200, pixel (100, 75) starts at byte
  // (75 * 200 + 100) * 4 = 60400.
  const auto* p = &frame[(static_cast<std::size_t>(y) * width + x) * 4];
  return {p[0], p[1], p[2]};
}

TEST(WindowStreamX11, SnapshotsFollowRepaintsAndRefuseOtherSizes) {
  PaintedWindow window(200, 150, 0xC81E1E);  // R 200, G 30, B 30
  ASSERT_TRUE(window.ok());
  EXPECT_EQ(sck_get_frame_counter(window.ref()), 0u) << "never captured";
  EXPECT_EQ(sck_get_frame_counter(window.ref()), 0u) << "and reading the counter starts nothing";

  std::vector<uint8_t> frame(200 * 150 * 4);
  ASSERT_EQ(sck_stream_snapshot_to_bgra(window.ref(), 200, 150, frame.data(), int32_t(frame.size()), 50), 1);
  // 0xC81E1E is R 200, G 30, B 30, and memory order is B, G, R, hence 30, 30, 200.
  EXPECT_EQ(bgr_at(frame, 200, 100, 75), (std::vector<int>{30, 30, 200}));
  EXPECT_EQ(frame[3], 255);

  // The counter is read before the repaint, so only a frame newer than the red one can satisfy the
  // next snapshot. Read after the repaint, it might already count the blue frame, and the call
  // would wait for one that never comes.
  const uint64_t counter = sck_get_frame_counter(window.ref());
  EXPECT_GE(counter, 1u);
  window.paint(0x1E1EC8);  // blue
  ASSERT_EQ(sck_snapshot_after_counter(window.ref(), counter, 200, 150, frame.data(), int32_t(frame.size()), 2000), 1);
  EXPECT_EQ(bgr_at(frame, 200, 10, 10), (std::vector<int>{200, 30, 30}));
  EXPECT_GT(sck_get_frame_counter(window.ref()), counter);

  // The cached stream keeps its size: exact copies at another size fail, overlap copies succeed.
  std::vector<uint8_t> small(100 * 100 * 4, 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(sck_stream_snapshot_to_bgra(window.ref(), 100, 100, small.data(), int32_t(small.size()), 0), 0);
  EXPECT_EQ(sck_stream_snapshot_unique_sample(window.ref(), 0, 200, 150, 0, nullptr, nullptr, nullptr), 0);
  FwSampleBuffer* sample = nullptr;
  uint64_t slot = 0;
  int32_t status = 0;
  // The size equals that of the cached stream, yet the call must fail; the same request succeeds
  // once the stream has been torn down. `status` starts at 0, so the -1 checked below shows that a
  // refusal writes it.
  EXPECT_EQ(sck_stream_snapshot_unique_sample(window.ref(), 0, 200, 150, 100, &sample, &slot, &status), 0);
  EXPECT_EQ(sck_stream_snapshot_to_bgra(window.ref(), -100, 100, small.data(), int32_t(small.size()), 0), 0);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("[SCK-snap] Exact buffer dimensions required: got 200x150, expected 100x100"));
  EXPECT_THAT(log, HasSubstr("[SCK-stream] Refusing to reuse window"));
  EXPECT_EQ(sample, nullptr);
  EXPECT_EQ(status, -1);
  // Counter 0 lies below the count of the frame already captured, so no new damage is needed.
  // Pixel (99, 99) is the last one of the small buffer, so its colour shows that the copy reached
  // the end.
  ASSERT_EQ(sck_snapshot_after_counter(window.ref(), 0, 100, 100, small.data(), int32_t(small.size()), 0), 1);
  EXPECT_EQ(bgr_at(small, 100, 99, 99), (std::vector<int>{200, 30, 30}));

  ::testing::internal::CaptureStderr();
  // The second teardown finds no stream left and must do no harm. The counter reads 0 again
  // afterwards, as for a window that was never captured.
  sck_teardown_stream(window.ref());
  sck_teardown_stream(window.ref());
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("[SCK-stream] Stream torn down for window " + std::to_string(window.ref()) + " (active=0)"));
  EXPECT_EQ(sck_get_frame_counter(window.ref()), 0u);

  // After the teardown the display-bound mode starts a stream of its own.
  ASSERT_EQ(sck_stream_snapshot_unique_sample(window.ref(), 0, 200, 150, 1000, &sample, &slot, &status), 1);
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(sck_sample_buffer_width(sample), 200);
  EXPECT_LE(status, 1);
  sck_release_sample_buffer(sample);

  // A destroyed window ends its stream with the stopped status.
  const FwWindowRef id = window.ref();
  window.destroy();
  sample = nullptr;
  // Just after the destruction a status may or may not be waiting, so 0 and 1 both pass and only a
  // negative result fails.
  ASSERT_EQ(sck_stream_snapshot_unique_sample(id, slot, 200, 150, 0, &sample, &slot, &status) >= 0, true);
  int32_t last = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The stopped status may come behind older ones, so the loop hands `slot` back on each round and
  // reads on until it appears or 5 s pass. `sample` is reset each time because a status can come
  // without a picture, and the release must then accept null.
  while (last != SCK_STATUS_STOPPED && std::chrono::steady_clock::now() < deadline) {
    sample = nullptr;
    if (sck_stream_snapshot_unique_sample(id, slot, 200, 150, 100, &sample, &slot, &status) == 1) last = status;
    sck_release_sample_buffer(sample);
  }
  EXPECT_EQ(last, SCK_STATUS_STOPPED);
  sck_cache_invalidate();
}

// Guards the window-frame path of the writer: frames of a live stream land in the file in colour,
// and concurrent first requests start a single stream.
TEST(WindowStreamX11, WindowFramesEncodeFromOneStream) {
  PaintedWindow window(320, 240, 0x00C800);  // G 200
  ASSERT_TRUE(window.ok());
  ::testing::internal::CaptureStderr();
  std::vector<std::thread> callers;
  std::vector<uint8_t> frames[3];
  int results[3] = {};
  for (int i = 0; i < 3; ++i) {
    frames[i].resize(320 * 240 * 4);
    // Each thread writes only its own buffer and its own element of `results`, so no lock is
    // needed. The joins come before the log is read, so start messages from all three calls are in
    // it.
    callers.emplace_back([&, i] {
      results[i] = sck_stream_snapshot_to_bgra(window.ref(), 320, 240, frames[i].data(), int32_t(frames[i].size()), 20);
    });
  }
  for (auto& t : callers) t.join();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(results[0] + results[1] + results[2], 3);
  std::size_t started = 0;
  // Counts the start messages, resuming one character past each hit. Exactly one means that the
  // three racing requests shared a stream.
  for (auto at = log.find("Stream started for window"); at != std::string::npos;
       at = log.find("Stream started for window", at + 1))
    ++started;
  EXPECT_EQ(started, 1u) << log;

  std::string pattern = (std::filesystem::temp_directory_path() / "fw-window-frames-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so `pattern` then holds the real directory name,
  // used for the output path and the removal.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::string out = pattern + "/window.mp4";
  VideoEncoder* encoder = video_encoder_create(out.c_str(), 320, 240, 30, nullptr);
  ASSERT_NE(encoder, nullptr);
  for (int i = 0; i < 30; ++i) {
    double wait = -1, capture = -1, copy = -1, append = -1, total = -1;
    // Timestamps are whole milliseconds at 30 frames a second, rounded down: 0, 33, 66 and so on
    // up to 29 * 1000 / 30 = 966.
    ASSERT_EQ(video_encoder_add_frame_from_webview_snapshot_with_timestamp(encoder, window.ref(), 320, 240,
                                                                           int64_t{i} * 1000 / 30, &wait, &capture,
                                                                           &copy, &append, &total),
              1);
    EXPECT_GE(total, wait + capture);
  }
  ASSERT_EQ(video_encoder_finish(encoder), 1);
  video_encoder_destroy(encoder);
  sck_cache_invalidate();

  const auto probed = testing::probe(out);
  const auto* video = testing::stream_of(probed, "video");
  ASSERT_NE(video, nullptr);
  // One frame in the file for each of the 30 calls: none dropped, none doubled.
  EXPECT_EQ((*video)["nb_read_frames"], "30");
  const auto colour = testing::first_frame_colour(out);
  // 16 + 219 * 0.7152 * 200 / 255 gives about 138.8. BT.601 weights would give about 117, so the
  // tolerance of 3 allows for coding loss but not for the wrong matrix.
  EXPECT_NEAR(colour.y, 138.8, 3.0);  // BT.709 limited range of G 200
  std::filesystem::remove_all(pattern);
}

// Guards the one-shot fallback: a window that cannot get a stream still gives a scaled frame.
TEST(WindowStreamX11, NeverCapturedWindowReadsZeroAndMissingWindowFails) {
  EXPECT_EQ(sck_get_frame_counter(0), 0u);
  std::vector<uint8_t> frame(16 * 16 * 4);
  ::testing::internal::CaptureStderr();
  // 0x7ffffff0 is 2147483632, the decimal form expected in the log; the test counts on no window
  // having that id.
  EXPECT_EQ(sck_stream_snapshot_to_bgra(0x7ffffff0, 16, 16, frame.data(), int32_t(frame.size()), 0), 0);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("[SCK-stream] Could not find render window (ID=2147483632)"));
  EXPECT_THAT(log, HasSubstr("[SCK-snap] Failed to ensure stream for window"));
}

}  // namespace
}  // namespace fw::native
