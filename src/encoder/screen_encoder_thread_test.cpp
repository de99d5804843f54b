/*
 * Runs the encoder thread against a scripted fake writer and checks the file times and calls it
 * recorded, the progress fields and the console text. Most cases fill a channel, close it and run
 * the thread body on the test's own thread, so results follow from the queued times and not from
 * the clock; the still-screen case needs a second thread and real waiting. Cases that script the
 * fake do so after calling fake_writer_api(). A last case covers the color space names.
 */
#include "encoder/screen_encoder_thread.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "encoder/av_encoder.h"
#include "encoder/fake_video_writer.h"

namespace fw::encoder {
namespace {

using testing::fake_writer;
using testing::fake_writer_api;

// Four bytes per pixel and no row padding, so the default 4x2 frame has 32 bytes and a stride of
// 16. The handle adopts the created reference and releases it when dropped.
SampleHandle frame(int width = 4, int height = 2) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4, 0x80);
  return SampleHandle::adopt(sck_sample_buffer_create_bgra(width, height, pixels.data(), width * 4));
}

struct EncoderRun {
  std::string out, err;
  std::shared_ptr<VideoEncoderProgress> progress = std::make_shared<VideoEncoderProgress>();
};

// Queues the items (ms), closes the channel and runs the thread body to its end on this thread.
EncoderRun run_with(const std::vector<std::uint64_t>& times, std::optional<std::uint64_t> stop_ms, const VideoWriterApi& api) {
  EncoderRun run;
  // The whole list is queued before anything reads it, so the 64 slots must cover the longest list
  // used here, 40 samples.
  auto [sender, receiver] = audio::make_channel<CapturedVideoSample>(64);
  for (auto t : times) EXPECT_TRUE(sender.try_send({frame(), t}));
  // Closed before the run, because an open channel would keep the loop repeating the held frame
  // without end.
  sender.reset();
  run.progress->stop_ms = stop_ms;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  run_screen_encoder_thread(std::move(receiver), "/tmp/x/recording.mp4", run.progress, 30, api);
  run.out = ::testing::internal::GetCapturedStdout();
  run.err = ::testing::internal::GetCapturedStderr();
  return run;
}

// With anchor 1250, the second 1283 is not later than the first and 1100 would land at -150, so
// both are skipped. The others go to 0, 33, 67 and 7000, and the stop at 9000 adds 7750. The
// seven-second gap gets no repeats because the samples are already queued: repeats follow real
// waiting, not timestamps.
TEST(ScreenEncoderThread, RetimesSkipsRepeatsAndPadsToTheStop) {
  const auto& api = fake_writer_api();
  EncoderRun run = run_with({1250, 1283, 1283, 1317, 1100, 8250}, 9000, api);
  EXPECT_EQ(fake_writer().appended_at, (std::vector<std::int64_t>{0, 33, 67, 7000, 7750}));
  EXPECT_EQ(fake_writer().created_width, 4);
  EXPECT_EQ(fake_writer().created_height, 2);
  EXPECT_EQ(fake_writer().finishes, 1);
  // The finish consumes the encoder, and the moved-from object must not destroy the writer a
  // second time.
  EXPECT_EQ(fake_writer().destroys, 1);
  EXPECT_EQ(fake_writer().invalidations, 1);
  EXPECT_EQ(run.progress->first_frame_ms, 1250u);
  EXPECT_EQ(run.progress->last_frame_ms, 9000u);
  EXPECT_EQ(run.progress->frames_encoded, 5u);
  EXPECT_TRUE(run.progress->finalized);
  // The closing line says 4 encoded while progress says 5, because it is printed before the
  // padding frame is appended.
  for (const char* line : {"⚡ Encoder thread started, waiting for first SCK sample buffer...\n",
                           "📐 First sample buffer: 4x2 — encoder anchor at 1250ms\n",
                           "✅ Encoder created (zero-copy IOSurface path): 4x2 @ 30fps\n",
                           "🎬 First video frame at 1250ms\n",
                           "🏁 Encoder thread: channel closed after 6 samples, encoded 4, skipped 2\n",
                           "🧷 Padded final static frame at 9000ms (normalized 7750ms)\n",
                           "✅ Encoder thread: video finalized\n"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line;
}

// The target stays at the last capture, 533, whose file time of 33 is already written.
TEST(ScreenEncoderThread, WithoutStopTimeNothingIsPadded) {
  const auto& api = fake_writer_api();
  EncoderRun run = run_with({500, 533}, std::nullopt, api);
  EXPECT_EQ(fake_writer().appended_at, (std::vector<std::int64_t>{0, 33}));
  EXPECT_EQ(run.progress->last_frame_ms, 533u);
  EXPECT_EQ(run.out.find("Padded"), std::string::npos);
}

TEST(ScreenEncoderThread, RepeatsTheHeldFrameWhileTheScreenIsStill) {
  const auto& api = fake_writer_api();
  auto [sender, receiver] = audio::make_channel<CapturedVideoSample>(8);
  ASSERT_TRUE(sender.try_send({frame(), 1000}));
  auto progress = std::make_shared<VideoEncoderProgress>();
  // The channel stays open during the run, so the body needs its own thread. The lambda is mutable
  // so that it can move the receiver on.
  std::thread encoder([&, receiver = std::move(receiver)]() mutable {
    run_screen_encoder_thread(std::move(receiver), "/tmp/x/recording.mp4", progress, 30, api);
  });
  // No further sample comes: the thread must keep the file growing on its own.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    {
      std::lock_guard lock(progress->mutex);
      // The first frame and three repeats, which shows that repeating goes on after the first one.
      if (progress->frames_encoded >= 4) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no repeated frames";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Closing the channel is what ends the loop, so it must come before the join. The fake's records
  // are read only after the join, when the thread no longer writes them.
  sender.reset();
  encoder.join();
  const auto& at = fake_writer().appended_at;
  ASSERT_GE(at.size(), 4u);
  EXPECT_EQ(at[0], 0);
  // A repeat's time includes the time waited since the last arrival, so it cannot be below the 250
  // ms quiet limit.
  EXPECT_GE(at[1], 250) << "repeats start only after a quiet spell";
  for (std::size_t i = 1; i < at.size(); ++i) EXPECT_GT(at[i], at[i - 1]);
  EXPECT_TRUE(progress->finalized);
}

TEST(ScreenEncoderThread, FramesLostToABusyEncoderAreCountedAndReported) {
  struct Case {
    const char* name;
    // Used in order, with 1 for an appended frame; with an empty list all appends are expected to
    // succeed.
    std::vector<int> append_results;  // the writer's answers: -1 not ready
    std::size_t overflow;             // frames offered beyond the channel's 8 before the thread runs
    std::uint64_t dropped;
    // Frames pushed out of the queue never reach the thread, so they count as dropped but not as
    // skipped.
    std::uint64_t skipped;
  };
  // In the last case 3 frames are pushed out and the third append finds the writer busy: 3 + 1 = 4
  // dropped, 1 skipped.
  const std::vector<Case> cases = {
      {"keeps up", {}, 0, 0, 0},
      {"writer busy twice", {1, -1, 1, -1}, 0, 2, 2},
      {"queue overflowed", {}, 5, 5, 0},
      {"both", {1, 1, -1}, 3, 4, 1},
  };
  for (const auto& c : cases) {
    const auto& api = fake_writer_api();
    for (int r : c.append_results) fake_writer().append_results.push_back(r);
    auto [sender, receiver] = audio::make_channel<CapturedVideoSample>(kVideoSampleSlots);
    const std::size_t offered = kVideoSampleSlots + c.overflow;
    // Times rise by 33 ms, so no frame is skipped for its time. An offer to a full queue still
    // succeeds, at the cost of the oldest frame.
    for (std::size_t i = 0; i < offered; ++i)
      EXPECT_EQ(sender.offer_replacing_oldest({frame(), 1000 + 33 * i}), audio::Offer::sent);
    sender.reset();
    auto progress = std::make_shared<VideoEncoderProgress>();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run_screen_encoder_thread(std::move(receiver), "/tmp/x/recording.mp4", progress, 30, api);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(progress->frames_dropped, c.dropped) << c.name;
    // The newest frames survive an overflow: the anchor is the first one kept.
    EXPECT_NE(out.find(fmt::format("encoder anchor at {}ms", 1000 + 33 * c.overflow)), std::string::npos) << c.name;
    // Only the samples left in the queue count as received: the last case reports 8 received, 7
    // encoded and 1 skipped.
    EXPECT_NE(out.find(fmt::format("channel closed after {} samples, encoded {}, skipped {}\n", kVideoSampleSlots,
                                   kVideoSampleSlots - c.skipped, c.skipped)),
              std::string::npos)
        << c.name << out;
    const std::string line = fmt::format("⚠️ Encoder fell behind: {} frames dropped ({} pushed out of the queue, {} "
                                         "the writer was not ready for)\n",
                                         c.dropped, c.overflow, c.dropped - c.overflow);
    EXPECT_EQ(err.find(line) != std::string::npos, c.dropped > 0) << c.name << err;
    // Looser than the check above, so a run without losses may not print the warning with other
    // numbers either.
    EXPECT_EQ(err.find("frames dropped") != std::string::npos, c.dropped > 0) << c.name;
    EXPECT_TRUE(progress->finalized) << c.name;
  }
}

// The first append works and the next 30 fail, so the loop stops after 31 of the 40 samples. The
// stop at 5000 lies past the only written frame, so padding is tried and fails as well, yet the
// file is finished with that one frame.
TEST(ScreenEncoderThread, ThirtyErrorsInARowEndTheLoopAfterFiveReports) {
  const auto& api = fake_writer_api();
  fake_writer().append_results.push_back(1);
  for (int i = 0; i < 40; ++i) fake_writer().append_results.push_back(0);
  std::vector<std::uint64_t> times;
  for (int i = 0; i < 40; ++i) times.push_back(1000 + 33 * i);
  EncoderRun run = run_with(times, 5000, api);
  std::size_t reports = 0;
  for (auto at = run.err.find("⚠️ ENCODER: append failed"); at != std::string::npos;
       at = run.err.find("⚠️ ENCODER: append failed", at + 1))
    ++reports;
  EXPECT_EQ(reports, 5u);
  EXPECT_NE(run.err.find("❌ Encoder dead after 30 consecutive errors, stopping\n"), std::string::npos);
  // The thread's frame number counts received samples from 1, so the second sample is frame 2
  // there while the writer's own text says 1.
  EXPECT_NE(run.err.find("⚠️ ENCODER: append failed at 33ms (frame 2): appendSampleBuffer failed at frame 1\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("🏁 Encoder thread: channel closed after 31 samples, encoded 1, skipped 30\n"),
            std::string::npos);
  EXPECT_NE(run.err.find("⚠️ Failed to encode final padding frame"), std::string::npos);
  EXPECT_EQ(fake_writer().finishes, 1);
  EXPECT_TRUE(run.progress->finalized);
}

TEST(ScreenEncoderThread, EndsWithoutAFileWhenNothingUsableWasWritten) {
  {
    const auto& api = fake_writer_api();
    EncoderRun run = run_with({}, 1000, api);
    EXPECT_NE(run.err.find("❌ Channel closed before first sample buffer\n"), std::string::npos);
    // The writer's size comes from the first sample, so without one no writer is created.
    EXPECT_EQ(fake_writer().creates, 0);
    EXPECT_FALSE(run.progress->first_frame_ms);
    EXPECT_FALSE(run.progress->finalized);
    EXPECT_TRUE(run.progress->error);
  }
  {
    const auto& api = fake_writer_api();
    fake_writer().append_results.push_back(0);
    EncoderRun run = run_with({1000, 1033}, 2000, api);
    EXPECT_NE(run.err.find("❌ Failed to encode first frame: appendSampleBuffer failed at frame 0\n"),
              std::string::npos);
    // A failed first append leaves nothing to finish; the encoder's destructor alone releases the
    // writer.
    EXPECT_EQ(fake_writer().finishes, 0);
    EXPECT_EQ(fake_writer().destroys, 1);
    // This time was published before the append, so the check proves that the failure path takes
    // it back.
    EXPECT_FALSE(run.progress->first_frame_ms);
    EXPECT_EQ(run.progress->frames_encoded, 0u);
    EXPECT_FALSE(run.progress->finalized);
    EXPECT_EQ(run.progress->error, "appendSampleBuffer failed at frame 0");
  }
  {
    const auto& api = fake_writer_api();
    fake_writer().fail_create = true;
    EncoderRun run = run_with({1000}, 2000, api);
    EXPECT_NE(run.err.find("❌ Failed to create encoder: Failed to create AVFoundation encoder\n"), std::string::npos);
    EXPECT_FALSE(run.progress->first_frame_ms);
  }
}

// Surrounding whitespace and letter case do not matter, and an underscore passes for a hyphen. The
// whole name must match: p3x becomes srgb.
TEST(ColorSpace, NormalizesOnlyTheP3Names) {
  const std::pair<const char*, const char*> cases[] = {
      {"  DISPLAY_P3 \n", "display-p3"}, {"p3", "display-p3"}, {"Display-P3", "display-p3"},
      {"p3x", "srgb"},                   {"", "srgb"},         {"srgb", "srgb"}};
  for (auto [in, out] : cases) EXPECT_EQ(normalize_color_space(in), out) << in;
}

}  // namespace
}  // namespace fw::encoder
