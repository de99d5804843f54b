// The synthetic test cameras: reading FRAMEWELL_SYNTHETIC_CAMERA, and the picture of a frame (colour
// and frame number) that end-to-end tests read back from recorded files.
#include "camera_capture/synthetic_camera.h"

#include <gtest/gtest.h>

#if defined(FRAMEWELL_TEST_RIG)

namespace fw::native::camera {
namespace {

TEST(SyntheticCamera, CountIsOneToFour) {
  struct Case {
    const char* value;
    int count;
    bool invalid;
  };
  // "2 " and "12" begin with a valid digit, so they show that the whole value is checked and not
  // just its start. Unset and empty both mean no cameras without being an error.
  for (const auto& c : {Case{nullptr, 0, false}, Case{"", 0, false}, Case{"1", 1, false}, Case{"4", 4, false},
                        Case{"0", 0, true}, Case{"5", 0, true}, Case{"2 ", 0, true}, Case{"12", 0, true},
                        Case{"two", 0, true}}) {
    const SyntheticCount parsed = parse_synthetic_camera_count(c.value);
    EXPECT_EQ(parsed.count, c.count) << (c.value ? c.value : "unset");
    EXPECT_EQ(parsed.invalid, c.invalid) << (c.value ? c.value : "unset");
  }
}

TEST(SyntheticCamera, FramesShowTheColourAndTheFrameNumber) {
  SampleRef frame = SampleRef::allocate(640, 480);
  // 0b1011 sets bits 0, 1 and 3 and leaves bit 2 clear, so both square colours occur. Camera 2 has
  // different red and blue values, which would expose swapped channels.
  paint_synthetic_frame(*frame, 2, 0b1011);
  const auto pixel = [&](int x, int y) {
    // Bytes are stored as B, G, R, A, so indices 2, 1, 0, 3 read them back as RGBA.
    const std::uint8_t* p = frame->pixels.get() + y * frame->stride + x * 4;
    return std::array<int, 4>{p[2], p[1], p[0], p[3]};  // RGBA
  };
  EXPECT_EQ(pixel(320, 240), (std::array<int, 4>{200, 80, 40, 255}));
  EXPECT_EQ(pixel(639, 479), (std::array<int, 4>{200, 80, 40, 255}));
  EXPECT_EQ(pixel(0, 0), (std::array<int, 4>{255, 255, 255, 255})) << "bit 0 set";
  EXPECT_EQ(pixel(17, 15), (std::array<int, 4>{255, 255, 255, 255})) << "bit 1 set";
  // x = 40 lies in square 40 / 16 = 2.
  EXPECT_EQ(pixel(40, 8), (std::array<int, 4>{0, 0, 0, 255})) << "bit 2 clear";
  EXPECT_EQ(pixel(63, 0), (std::array<int, 4>{255, 255, 255, 255})) << "bit 3 set";
  // Row 16 is the first below the squares; x = 8 would be white there if bit 0's square reached
  // further down.
  EXPECT_EQ(pixel(8, 16), (std::array<int, 4>{200, 80, 40, 255})) << "squares are 16 rows high";
  EXPECT_EQ(synthetic_camera_colour(1).b, 200);
  EXPECT_EQ(synthetic_camera_colour(3).g, 200);
  EXPECT_EQ(synthetic_camera_colour(4).r, 200);
}

TEST(SyntheticCamera, StreamsAtTheChosenRate) {
  auto source = open_synthetic_camera(1);
  ASSERT_TRUE(source);
  ASSERT_EQ(source->formats().size(), 3u);
  EXPECT_EQ(source->formats()[2].width, 1920);
  ASSERT_TRUE(source->set_format(1));
  EXPECT_EQ(source->active_format().width, 1280);
  // 60 is above the limit of 30 and must be refused.
  EXPECT_FALSE(source->set_frame_rate(60));
  ASSERT_TRUE(source->set_frame_rate(30));
  std::mutex mutex;
  std::condition_variable got;
  std::vector<std::int64_t> times;
  StreamCallbacks callbacks;
  callbacks.frame = [&](SampleRef frame, std::int64_t pts) {
    EXPECT_EQ(frame->width, 1280);
    std::lock_guard lock(mutex);
    times.push_back(pts);
    got.notify_all();
  };
  ASSERT_TRUE(source->start(callbacks));
  {
    std::unique_lock lock(mutex);
    // The third frame is due about 67 ms after the first at 30 per second; the long limit allows
    // for a loaded machine.
    ASSERT_TRUE(got.wait_for(lock, std::chrono::seconds(20), [&] { return times.size() >= 3; }));
  }
  // Joins the stream thread, so times can be read below without the lock and the callback no
  // longer touches these locals.
  source->stop();
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i], times[i - 1]);
}

}  // namespace
}  // namespace fw::native::camera

#endif
