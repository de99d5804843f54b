#include "encoder/frame_recycler.h"

#include <gtest/gtest.h>

#include <thread>

#include "encoder/fake_video_writer.h"
#include "encoder/render_encoder_thread.h"

namespace fw::encoder {
namespace {

using namespace std::chrono_literals;

TEST(FrameRecycler, GivesBackRoomyBuffersAndKeepsOnlyItsShare) {
  FrameRecycler recycler(2);
  std::vector<std::uint8_t> big(100, 9);
  const std::uint8_t* storage = big.data();
  recycler.give(std::move(big));
  recycler.give(std::vector<std::uint8_t>(10));
  recycler.give(std::vector<std::uint8_t>(50));  // past the share: freed
  recycler.give({});                              // nothing to keep
  EXPECT_EQ(recycler.kept(), 2u);

  // A buffer too small for the request is passed over; a roomy one is reused at the size asked for.
  std::vector<std::uint8_t> taken = recycler.take(80);
  EXPECT_EQ(taken.data(), storage);
  EXPECT_EQ(taken.size(), 80u);
  EXPECT_EQ(recycler.kept(), 1u);
  // Nothing roomy enough: a new buffer.
  std::vector<std::uint8_t> fresh = recycler.take(40);
  EXPECT_EQ(fresh.size(), 40u);
  EXPECT_EQ(recycler.kept(), 1u);
}

// The encoder thread returns a frame's pixels to the frame's recycler once it is appended, before
// it answers, so the capture of the next frame finds them.
TEST(FrameRecycler, TheEncoderThreadReturnsAppendedPixels) {
  auto recycler = std::make_shared<FrameRecycler>();
  RenderEncoderSettings s;
  s.output_path = "/tmp/render/out.mp4";
  s.color_space = "srgb";
  s.width = 1;
  s.height = 1;
  auto [sender, receiver] = new_encoder_command_channel();
  std::thread thread([&, r = std::move(receiver)]() mutable {
    run_render_encoder_thread(s, std::move(r), testing::fake_writer_api());
  });
  ::testing::internal::CaptureStdout();
  auto [tx, rx] = make_oneshot<Ack>();
  EXPECT_FALSE(send_encoder_command(sender, BgraFrame{0, {1, 2, 3, 4}, std::move(tx), recycler}));
  EXPECT_EQ(rx.wait(5s), Ack{});
  EXPECT_EQ(recycler->kept(), 1u);
  EXPECT_EQ(recycler->take(4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  auto [done_tx, done_rx] = make_oneshot<std::expected<std::string, std::string>>();
  EXPECT_FALSE(send_encoder_command(sender, Finish{std::move(done_tx)}));
  EXPECT_TRUE(done_rx.wait(5s).has_value());
  thread.join();
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(testing::fake_writer().frames.empty());
  EXPECT_EQ(testing::fake_writer().frames.back(), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace fw::encoder
