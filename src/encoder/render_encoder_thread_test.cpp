/*
 * Drives the render encoder threads through their command channel, with the fake writer in place
 * of the native one. A test resets the fake, opens a channel, queues commands that carry one-shot
 * replies, and checks the answers, the fake's records, the printed lines and the files left on
 * disk. Where the encoder runs on its own thread, the test ends it with Finish or by dropping the
 * sender, then joins it before the final checks. Where it runs on the test's thread, the call has
 * to return by itself, through a closed channel or a failed creation.
 */
#include "encoder/render_encoder_thread.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <thread>

#include "encoder/fake_video_writer.h"

namespace fw::encoder {
namespace {

using namespace std::chrono_literals;
using testing::fake_writer;
using testing::fake_writer_api;

// Both ends of one answer: the sender travels inside the command and the receiver stays with the
// test.
template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> reply() {
  return make_oneshot<T>();
}

namespace fs = std::filesystem;

// A folder of this test process for the outputs.
const fs::path& out_folder() {
  // Built once per process, on first use, which may be on an encoder thread; initialization of a
  // local static is thread-safe. The process id keeps parallel runs apart, and the removal clears
  // what an earlier process with the same id left behind.
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("fw-render-" + std::to_string(::getpid()));
    fs::remove_all(f);
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

// Leaves the bitrate unset, so a render with these settings goes through the switch to the offline
// form unless the test sets a rate.
RenderEncoderSettings settings(std::uint64_t w, std::uint64_t h, bool audio) {
  RenderEncoderSettings s;
  s.output_path = (out_folder() / "out.mp4").string();
  s.color_space = "srgb";
  s.width = w;
  s.height = h;
  s.add_audio_track = audio;
  return s;
}

TEST(RenderEncoderThread, AnswersEachCommandAndFinishesOnce) {
  const auto& api = fake_writer_api();
  auto [sender, receiver] = new_encoder_command_channel();
  std::thread thread(
      [&, r = std::move(receiver)]() mutable { run_render_encoder_thread(settings(1, 1, false), std::move(r), api); });

  auto [rgba_tx, rgba_rx] = reply<Ack>();
  // The writer takes BGRA, so bytes 0 and 2 are swapped on the way: 10, 20, 30, 40 arrives as 30,
  // 20, 10, 40.
  EXPECT_FALSE(send_encoder_command(sender, RgbaFrame{0, {10, 20, 30, 40}, std::move(rgba_tx)}));
  auto [short_tx, short_rx] = reply<Ack>();
  // Three bytes cannot fill a 1x1 frame of four, so this one is answered with an error and never
  // reaches the fake.
  EXPECT_FALSE(send_encoder_command(sender, BgraFrame{33, {1, 2, 3}, std::move(short_tx)}));
  auto [audio_tx, audio_rx] = reply<Ack>();
  // These settings add no audio track, so the fake answers 0 and the thread turns that into the
  // error text.
  EXPECT_FALSE(send_encoder_command(sender, AudioSamples{33, {0.1f, 0.2f}, std::move(audio_tx)}));
  auto [finish_tx, finish_rx] = reply<std::expected<std::string, std::string>>();
  auto [again_tx, again_rx] = reply<std::expected<std::string, std::string>>();
  EXPECT_FALSE(send_encoder_command(sender, Finish{std::move(finish_tx)}));
  // Queued behind the first Finish, or refused when the thread has already ended: never answered.
  (void)send_encoder_command(sender, Finish{std::move(again_tx)});

  ::testing::internal::CaptureStdout();
  // Waiting after everything is queued works because a reply keeps its value until it is
  // collected.
  EXPECT_EQ(rgba_rx.wait(5s), Ack{});
  EXPECT_EQ(short_rx.wait(5s), Ack(std::unexpected(std::string(
                                   "BGRA buffer size mismatch: got 3 bytes, expected 4 bytes (1x1x4)"))));
  EXPECT_EQ(audio_rx.wait(5s), Ack(std::unexpected(std::string("Failed to add audio samples"))));
  EXPECT_EQ(finish_rx.wait(5s), (std::expected<std::string, std::string>((out_folder() / "out.mp4").string())));
  // The thread returns after the first Finish, and destroying the second command's sender ends
  // this wait without a value, well before the limit.
  EXPECT_FALSE(again_rx.wait(5s).has_value());  // dropped either way
  thread.join();
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(fake_writer().frames.size(), 1u);
  EXPECT_EQ(fake_writer().frames[0], (std::vector<std::uint8_t>{30, 20, 10, 40}));
  EXPECT_EQ(fake_writer().finishes, 1);
  // A finish that does not keep the capture streams invalidates them once.
  EXPECT_EQ(fake_writer().invalidations, 1);
  EXPECT_EQ(fake_writer().offline_forms, 1) << "a render without a rate is not written in the real-time form";
  // The thread has ended: a later command comes back to the sender.
  auto [late_tx, late_rx] = reply<Ack>();
  // The send hands back the command when the receiving end is gone, hence true here and false for
  // the accepted ones above.
  EXPECT_TRUE(send_encoder_command(sender, BgraFrame{66, {0, 0, 0, 0}, std::move(late_tx)}));
  // Written under a temporary name, which the finished file replaced.
  EXPECT_NE(fake_writer().created_path, (out_folder() / "out.mp4").string());
  // The temporary file sits in the output's own folder, so the rename stays within one file system
  // and replaces the output in one step.
  EXPECT_EQ(fs::path(fake_writer().created_path).parent_path(), out_folder());
  EXPECT_EQ(std::distance(fs::directory_iterator(out_folder()), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::exists(out_folder() / "out.mp4"));
  // The next test counts the folder's entries and expects none.
  fs::remove(out_folder() / "out.mp4");
}

// An export that ends without Finish (superseded, or its sender dropped) leaves no file at all.
TEST(RenderEncoderThread, AnUnfinishedExportLeavesNothing) {
  const auto& api = fake_writer_api();
  auto [sender, receiver] = new_encoder_command_channel();
  std::thread thread(
      [&, r = std::move(receiver)]() mutable { run_render_encoder_thread(settings(1, 1, false), std::move(r), api); });
  auto [frame_tx, frame_rx] = reply<Ack>();
  EXPECT_FALSE(send_encoder_command(sender, BgraFrame{0, {1, 2, 3, 4}, std::move(frame_tx)}));
  // The answer proves that the writer has been created and makes it valid to read `created_path`
  // while the thread still runs.
  EXPECT_EQ(frame_rx.wait(5s), Ack{});
  EXPECT_TRUE(fs::exists(fake_writer().created_path));
  { auto dropped = std::move(sender); }
  // Dropping the sender makes the thread's receive return nothing; the run then ends without a
  // rename, and the temporary file is removed on the way out.
  thread.join();
  EXPECT_EQ(fake_writer().finishes, 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(out_folder()), fs::directory_iterator()), 0);
}

// A parallel window's segment encoder finishes without stopping the capture streams of the
// windows still rendering; any other render's finish stops them all first.
TEST(RenderEncoderThread, OnlyASegmentFinishKeepsTheCaptureStreams) {
  for (const bool segment : {false, true}) {
    // Resets the counters for each round, so the second round does not see the first one's finish.
    const auto& api = fake_writer_api();
    RenderEncoderSettings s = settings(1, 1, false);
    s.keeps_capture_streams = segment;
    auto [sender, receiver] = new_encoder_command_channel();
    std::thread thread([&, r = std::move(receiver)]() mutable { run_render_encoder_thread(s, std::move(r), api); });
    auto [finish_tx, finish_rx] = reply<std::expected<std::string, std::string>>();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(send_encoder_command(sender, Finish{std::move(finish_tx)}));
    EXPECT_TRUE(finish_rx.wait(5s).has_value());
    thread.join();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(fake_writer().finishes, 1);
    // The finish count is the same in both rounds; only the invalidation differs: 1 for a whole
    // render, 0 for a segment.
    EXPECT_EQ(fake_writer().invalidations, segment ? 0 : 1) << (segment ? "segment" : "whole render");
  }
}

TEST(RenderEncoderThread, AddsTheAudioTrackFirstAndMismatchesNameBothSizes) {
  const auto& api = fake_writer_api();
  auto [sender, receiver] = new_encoder_command_channel();
  ::testing::internal::CaptureStdout();
  std::thread thread([&, r = std::move(receiver)]() mutable {
    run_render_audio_encoder_thread(settings(1280, 720, true), std::move(r), std::nullopt, api);
  });
  auto [audio_tx, audio_rx] = reply<Ack>();
  // Sent before any frame and still accepted, which needs the track to exist before the command
  // loop starts: the fake refuses samples while it has no track.
  send_encoder_command(sender, AudioSamples{0, std::vector<float>(960, 0.f), std::move(audio_tx)});
  auto [frame_tx, frame_rx] = reply<Ack>();
  // One byte short of a whole frame: 1280 * 720 * 4 = 3686400, so 3686399 are sent.
  send_encoder_command(sender, BgraFrame{0, std::vector<std::uint8_t>(1280 * 720 * 4 - 1), std::move(frame_tx)});
  EXPECT_EQ(audio_rx.wait(5s), Ack{});
  EXPECT_EQ(frame_rx.wait(5s),
            Ack(std::unexpected(std::string(
                "BGRA buffer size mismatch: got 3686399 bytes, expected 3686400 bytes (1280x720x4)"))));
  { auto closing = std::move(sender); }  // channel closed without Finish
  thread.join();
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The last of these lines is printed only by the composition variant, and the search also fixes
  // their order.
  EXPECT_NE(out.find("🎵 Adding audio track: 48000 Hz, 2 channels\n✅ Audio track added\n"
                     "🎵 Audio track added: 48000 Hz, 2 channels\n"),
            std::string::npos);
  EXPECT_EQ(fake_writer().audio_tracks, 1);
  EXPECT_EQ(fake_writer().finishes, 0);
  // Without Finish the encoder's destructor still releases the handle, exactly once.
  EXPECT_EQ(fake_writer().destroys, 1);
}

// A requested rate selects the offline writer itself; nothing is switched afterwards.
TEST(RenderEncoderThread, ARequestedRateNeedsNoFormSwitch) {
  const auto& api = fake_writer_api();
  auto [sender, receiver] = new_encoder_command_channel();
  auto with_rate = settings(2, 2, false);
  with_rate.bitrate = 8'000'000;
  { auto closing = std::move(sender); }
  ::testing::internal::CaptureStdout();
  // The sender is already gone, so the command loop ends at once and the call can run on the
  // test's own thread. The writer is created before the loop, so the choice of form is still
  // exercised.
  run_render_encoder_thread(with_rate, std::move(receiver), api);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(fake_writer().creates, 1);
  EXPECT_EQ(fake_writer().offline_forms, 0);
}

TEST(RenderEncoderThread, ACreationFailureLeavesCommandsUnanswered) {
  const auto& api = fake_writer_api();
  // Must follow fake_writer_api(), which would reset it.
  fake_writer().fail_create = true;
  auto [sender, receiver] = new_encoder_command_channel();
  auto [tx, rx] = reply<Ack>();
  // Queued before the encoder runs, so the command is already waiting when the creation fails.
  send_encoder_command(sender, BgraFrame{0, {0, 0, 0, 0}, std::move(tx)});
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  run_render_encoder_thread(settings(1, 1, false), std::move(receiver), api);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Failed to create encoder: Failed to create AVFoundation encoder\n");
  // Returning from the failed start destroys the channel's receiver and the queued command with
  // its reply, so the wait ends empty rather than with an error value.
  EXPECT_FALSE(rx.wait(1s).has_value());
}

// The composition render's thread answers its creation report before any command: ready, or the
// start's rejection text after its own line on standard error.
TEST(RenderEncoderThread, ReportsTheWritersCreation) {
  // The report and the printed line carry the same cause behind different openings, so both texts
  // are spelled out. A successful start must leave standard error empty.
  const struct {
    bool fail_create;
    Ack report;
    const char* stderr_text;
  } cases[] = {
      {false, Ack{}, ""},
      {true, Ack(std::unexpected(std::string("Failed to create encoder: Failed to create AVFoundation encoder"))),
       "❌ Failed to create encoder in thread: Failed to create AVFoundation encoder\n"},
  };
  for (const auto& c : cases) {
    const auto& api = fake_writer_api();
    fake_writer().fail_create = c.fail_create;
    auto [sender, receiver] = new_encoder_command_channel();
    auto [created_tx, created_rx] = reply<Ack>();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    std::thread thread([&, r = std::move(receiver), tx = std::move(created_tx)]() mutable {
      run_render_audio_encoder_thread(settings(2, 2, true), std::move(r), std::move(tx), api);
    });
    // Collected while the sender is still open, so the report cannot depend on a command or on the
    // channel closing.
    EXPECT_EQ(created_rx.wait(5s), c.report) << c.fail_create;
    { auto closing = std::move(sender); }
    thread.join();
    ::testing::internal::GetCapturedStdout();
    // Read after the join, when the thread can print nothing more.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderr_text) << c.fail_create;
    // The settings ask for audio, but a failed creation returns before the track is added.
    EXPECT_EQ(fake_writer().audio_tracks, c.fail_create ? 0 : 1);
  }
}

}  // namespace
}  // namespace fw::encoder

namespace fw::encoder {
namespace {

// Guards the retry of a frame after a failed reply: a frame sent again with a time the writer took
// is answered without a second append; one whose append failed is offered again.
TEST(RenderEncoderThread, AFrameSentAgainIsAppendedOnlyOnce) {
  const auto& api = fake_writer_api();
  // Two entries cover only the first two appends that reach the fake; later ones find the script
  // empty and are taken.
  fake_writer().append_results = {1, 0};  // frame 0 taken, the first try at 33 ms refused
  auto [sender, receiver] = new_encoder_command_channel();
  std::thread thread(
      [&, r = std::move(receiver)]() mutable { run_render_encoder_thread(settings(1, 1, false), std::move(r), api); });
  // 0 is taken and the first 33 refused. The second 33 is offered again, because a refused time is
  // not remembered, and is taken. The repeated 0 and 33 are then answered as successes without
  // reaching the writer, and 66 is new.
  const struct {
    std::uint64_t at;
    bool ok;
  } sends[] = {{0, true}, {33, false}, {33, true}, {0, true}, {33, true}, {66, true}};
  ::testing::internal::CaptureStdout();
  for (const auto& send : sends) {
    auto [tx, rx] = reply<Ack>();
    EXPECT_FALSE(send_encoder_command(sender, BgraFrame{send.at, {1, 2, 3, 4}, std::move(tx)}));
    // Each answer is awaited before the next send, as in a real retry, which follows a failed
    // reply.
    const auto answer = rx.wait(5s);
    ASSERT_TRUE(answer.has_value()) << send.at;
    // The outer optional tells whether a reply came at all; the inner value tells whether the
    // frame succeeded.
    EXPECT_EQ(answer->has_value(), send.ok) << send.at;
  }
  auto [finish_tx, finish_rx] = reply<std::expected<std::string, std::string>>();
  EXPECT_FALSE(send_encoder_command(sender, Finish{std::move(finish_tx)}));
  EXPECT_TRUE(finish_rx.wait(5s).has_value());
  thread.join();
  ::testing::internal::GetCapturedStdout();
  // Six sends leave three times, strictly increasing and without duplicates.
  EXPECT_EQ(fake_writer().appended_at, (std::vector<std::int64_t>{0, 33, 66}));
}

}  // namespace
}  // namespace fw::encoder
