/*
 * Runs the extra capture thread and its encoder against a scripted frame source and the fake
 * writer, joined by the same kind of channel the two normally share. Frames go from the source
 * through the capture thread into the channel, and from there to the fake, whose recorded file
 * times, path and call counts are then checked along with the printed lines. One test runs both
 * halves on their own threads and ends them with the stop flag; the other runs them in turn on the
 * test's thread with the flag already set. The fake's state is process-wide, so a test resets it
 * through fake_writer_api() before anything else.
 */
#include "encoder/extra_capture.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "encoder/fake_video_writer.h"

namespace fw::encoder {
namespace {

using testing::fake_writer;
using testing::fake_writer_api;

// Hands out scripted frames, then nothing.
class ScriptedSource : public ExtraFrameSource {
 public:
  // The stop flag is shared, not owned, because the source itself is moved away into the capture
  // thread and the test still reads the flag after that thread has ended.
  explicit ScriptedSource(std::deque<SourceFrame> frames, std::shared_ptr<std::atomic<bool>> stopped)
      : frames_(std::move(frames)), stopped_(std::move(stopped)) {}
  std::optional<SourceFrame> next_frame() override {
    if (frames_.empty()) {
      // Set on the call after the last frame, not with it, so a true value means the capture
      // thread has come back for more.
      exhausted.store(true);
      return std::nullopt;
    }
    SourceFrame f = std::move(frames_.front());
    frames_.pop_front();
    return f;
  }
  void stop() override { stopped_->store(true); }
  std::atomic<bool> exhausted{false};

 private:
  std::deque<SourceFrame> frames_;
  std::shared_ptr<std::atomic<bool>> stopped_;
};

// For ms = 2033 the display time is 3'033'000'000 ns, which is 2033 ms past the anchor; the pixels
// are 16 bytes for 2x2.
SourceFrame frame_at_ms(std::uint64_t ms, bool bgra = true) {
  // Anchor 1 s: display time 1 s + ms.
  return {bgra, std::vector<std::uint8_t>(2 * 2 * 4, 7), 2, 2, 1'000'000'000 + ms * 1'000'000};
}

TEST(ExtraCapture, StampsFramesAndWritesOnlyIncreasingTimes) {
  const auto& api = fake_writer_api();
  auto [sender, receiver] = audio::make_channel<ExtraFrame>(kExtraFrameSlots);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto source_stopped = std::make_shared<std::atomic<bool>>(false);
  auto first = std::make_shared<ExtraEncoderProgress>();
  ::testing::internal::CaptureStdout();
  std::thread encoder([&, r = std::move(receiver)]() mutable {
    run_extra_capture_encoder(std::move(r), "/tmp/rec/recording-1.mp4", first, 1, 30, api);
  });
  auto source = std::make_unique<ScriptedSource>(
      std::deque<SourceFrame>{frame_at_ms(2000), frame_at_ms(2033, false), frame_at_ms(2033), frame_at_ms(2033)},
      source_stopped);
  // Taken before the source is moved into the thread: moving the unique_ptr leaves the object
  // where it is. The pointer is used only until the stop is requested, as the source's life is the
  // capture thread's affair after that.
  ScriptedSource* script = source.get();
  std::thread capture([&, s = std::move(sender), src = std::move(source)]() mutable {
    run_extra_capture_thread(std::move(src), std::move(s), recording::RecordingClock{1'000'000'000, {}}, stop, 1);
  });
  // Every scripted frame has been offered (the channel holds them all) before the stop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!script->exhausted.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop->store(true);
  // Both threads must be joined before the checks, because the fake's state has no lock.
  capture.join();
  encoder.join();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(source_stopped->load());
  EXPECT_EQ(first->ms, 2000u);
  // Four frames go in and two are written: 2000 ms becomes file time 0, and of the three at 2033
  // ms only one gets through, at 2033 - 2000 = 33.
  EXPECT_EQ(fake_writer().appended_at, (std::vector<std::int64_t>{0, 33}));
  EXPECT_EQ(fake_writer().created_path, "/tmp/rec/recording-1.mp4");
  EXPECT_NE(out.find("📐 Extra capture 1 first frame: 2x2 at 2000ms\n"), std::string::npos) << out;
  EXPECT_NE(out.find("🎬 Extra encoder 1 finishing (2 frames)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("✅ Extra capture 1 thread finished\n"), std::string::npos) << out;
  EXPECT_EQ(fake_writer().finishes, 1);
}

TEST(ExtraCapture, StoppedBeforeItsFirstFrameLeavesNoFile) {
  const auto& api = fake_writer_api();
  auto [sender, receiver] = audio::make_channel<ExtraFrame>(kExtraFrameSlots);
  auto stop = std::make_shared<std::atomic<bool>>(true);
  auto first = std::make_shared<ExtraEncoderProgress>();
  ::testing::internal::CaptureStdout();
  run_extra_capture_thread(std::make_unique<ScriptedSource>(std::deque<SourceFrame>{},
                                                            std::make_shared<std::atomic<bool>>(false)),
                           std::move(sender), {}, stop, 2);
  run_extra_capture_encoder(std::move(receiver), "/tmp/rec/recording-2.mp4", first, 2, 30, api);
  // An exact match, so neither a first-frame line nor a finishing line may appear.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "✅ Extra capture 2 thread finished\n");
  EXPECT_EQ(fake_writer().creates, 0);
  EXPECT_FALSE(first->ms);
}

}  // namespace
}  // namespace fw::encoder
