// The stop's settled numbers (degraded cameras, audio lags) and whole stops of synthetic takes: a
// complete one, one whose stream never delivered a frame, and one whose WAV writer is still running.
#include "recording/recording_stop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <fstream>
#include <thread>

#include "audio/test_wav_support.h"
#include "audio/wav_recorder.h"
#include "common/fault_injection.h"
#include "common/json.h"
#include "recording/camera_sessions.h"
#include "recording/session_state.h"
#include "recording/take_media.h"
#include "recording/test_take_support.h"

namespace fw::recording {
namespace {

CameraRecordingSummary camera(std::uint64_t captured, std::uint64_t dropped, std::uint64_t index = 0) {
  CameraRecordingSummary s;
  s.device_id = "cam";
  s.file_index = index;
  s.frames_captured = captured;
  s.frames_dropped = dropped;
  return s;
}

TEST(RecordingStop, DegradedCameras) {
  struct Case {
    std::uint64_t captured, dropped;
    std::optional<std::int64_t> pct;  // none: not reported
  };
  // Each row is captured, dropped, expected percentage. 4 of 31 is 12.9 and reads 13, and 21 of
  // 200 is 10.5 and reads 11; 3 of 31, 9.7 percent, is too small a share to report. 30 of 30 is
  // not reported although the drops equal the captured frames, because 30 captured frames are too
  // few to judge by, while 31 are enough.
  const Case cases[] = {{31, 4, 13}, {31, 3, std::nullopt}, {30, 30, std::nullopt}, {200, 21, 11}, {40, 5, 13}};
  for (const auto& c : cases) {
    const auto entries = degraded_camera_entries({camera(c.captured, c.dropped)});
    // Having no value at all is the answer for a healthy camera, not an empty list, so presence is
    // compared before the text is parsed.
    ASSERT_EQ(entries.has_value(), c.pct.has_value()) << c.captured << "/" << c.dropped;
    if (!entries) continue;
    auto value = json::parse(*entries);
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)[0]["drop_pct"].get<std::int64_t>(), *c.pct) << c.captured << "/" << c.dropped;
  }
  // Compared as whole text, so the order of the keys, the lack of spaces and the file index
  // carried over from the summary are fixed too.
  EXPECT_EQ(*degraded_camera_entries({camera(31, 4, 2)}),
            R"([{"captured":31,"device_id":"cam","drop_pct":13,"dropped":4,"file_index":2}])");
  EXPECT_EQ(drop_percent(1, 8), 13) << "12.5 rounds away from zero";
}

TEST(RecordingStop, AudioLags) {
  // Timestamps are nanoseconds: the difference of 500,000,000 divides to 500 and stays quiet, one
  // millisecond more is warned, and -501 shows that the sign makes no difference.
  EXPECT_FALSE(mic_lag_needs_warning(pts_lag_ms(1'500'000'000, 1'000'000'000)));  // 500 ms
  EXPECT_TRUE(mic_lag_needs_warning(pts_lag_ms(1'501'000'000, 1'000'000'000)));   // 501 ms
  EXPECT_TRUE(mic_lag_needs_warning(-501));
  // Both 1,999,999 and its negative lose their fraction toward zero; rounding down would turn the
  // second into -2.
  EXPECT_EQ(pts_lag_ms(1'999'999, 0), 1);
  EXPECT_EQ(pts_lag_ms(-1'999'999, 0), -1);
  // An absent first timestamp means no lag, not the -5 that counting it as zero would give.
  EXPECT_EQ(pts_lag_ms(std::nullopt, 5'000'000), 0);
}

TEST(RecordingStop, NoTakeAnswersNoRecordingAndLeavesTheLock) {
  // Needs the process-wide slot empty, so each earlier test has to have stopped its take. With an
  // expected start the empty slot counts as a changed owner, so the two calls answer differently.
  EXPECT_EQ(finalize_recording(std::nullopt, {}).error(), "No recording in progress");
  EXPECT_EQ(finalize_recording(12, {}).error(), "Recording ownership changed; leaving the current take untouched");
  EXPECT_FALSE(recording_lock().held());
}

namespace fs = std::filesystem;

// A raw system-audio file of one second, finalised by the real recorder.
void record_raw_audio(const fs::path& file) {
  // Ten chunks of 4,800 frames, 100 ms apart, make 48,000 frames in one second; each holds 9,600
  // samples because two channels are stored. The channel has to take all ten before anything reads
  // from it.
  auto [tx, rx] = audio::make_channel<audio::AudioChunk>(600);
  for (int i = 0; i < 10; ++i) {
    audio::AudioChunk chunk;
    chunk.samples.assign(2 * 4800, 0.25f);
    chunk.frames_per_channel = 4800;
    chunk.timestamp_ms = i * 100;
    ASSERT_TRUE(tx.try_send(std::move(chunk)));
  }
  // The recorder runs on this very thread, so nobody could close the channel once that call has
  // begun; the sender has to go first.
  tx.reset();
  audio::run_wav_audio_recorder(std::move(rx), file, "System");
}

// A take of the recording folder `dir` whose stream delivered frames (none when `video` is false).
void store_take(const fs::path& dir, bool video, BoundedThread writer = {}) {
  // The take lands in the process-wide slot with the lock held, so a stop has to follow before
  // another test begins.
  test_support::store_synthetic_take(dir, {video, std::move(writer), nullptr, 0});
}

// "<bundle>/recording" holding a raw system-audio file.
fs::path recording_folder_with_raw_audio(const audio::testing::ScratchDir& bundle) {
  const fs::path dir = bundle / "recording";
  fs::create_directories(dir);
  record_raw_audio(dir / audio::kSystemRawAudioFile);
  return dir;
}

json::Value metadata_of(const fs::path& dir) {
  std::ifstream in(dir / "metadata.json");
  return json::Value::parse(in);
}

TEST(RecordingStop, FinalisesASyntheticTake) {
  audio::testing::ScratchDir bundle;
  const fs::path dir = recording_folder_with_raw_audio(bundle);
  store_take(dir, true);
  auto answer = finalize_recording(std::nullopt, {});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (dir / "recording.mp4").string());
  EXPECT_FALSE(recording_lock().held());
  EXPECT_FALSE(fs::exists(dir / audio::kSystemRawAudioFile));
  EXPECT_TRUE(fs::exists(dir / "audio.wav"));
  EXPECT_TRUE(fs::exists(dir / "cursors.json"));
  EXPECT_TRUE(fs::exists(dir / "keys.json"));
  EXPECT_FALSE(fs::exists(dir / "human-input.json"));
  EXPECT_TRUE(fs::exists(bundle / "meta.json"));
  EXPECT_EQ(metadata_of(dir)["has_audio_file"], true);
}

TEST(RecordingStop, NoVideoSampleKeepsTheRawAudioAndFreesTheLock) {
  audio::testing::ScratchDir bundle;
  const fs::path dir = recording_folder_with_raw_audio(bundle);
  store_take(dir, false);
  auto answer = finalize_recording(std::nullopt, {});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "ScreenCaptureKit produced no video samples for '" + (dir / "recording.mp4").string() +
                                "'; the display may be asleep or unavailable");
  EXPECT_FALSE(recording_lock().held());
  EXPECT_TRUE(fs::exists(dir / audio::kSystemRawAudioFile));
  EXPECT_FALSE(fs::exists(dir / "metadata.json"));
}

TEST(RecordingStop, AWriterPastItsLimitKeepsItsRawFile) {
  audio::testing::ScratchDir bundle;
  const fs::path dir = recording_folder_with_raw_audio(bundle);
  // Shared by value with the writer, because the stop detaches a thread past its limit and that
  // thread can outlive this frame.
  auto release = std::make_shared<std::atomic<bool>>(false);
  store_take(dir, true, BoundedThread::spawn([release] {
    while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }));
  // Blocks for the WAV writer's whole 5 s limit, since the flag is set only after the stop has
  // returned.
  auto answer = finalize_recording(std::nullopt, {});
  // Set before the ASSERT, which could leave the test early and keep the detached thread looping.
  release->store(true);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(fs::exists(dir / audio::kSystemRawAudioFile)) << "neither aligned nor deleted";
  EXPECT_FALSE(fs::exists(dir / "audio.wav"));
  EXPECT_EQ(metadata_of(dir)["has_audio_file"], false);
  EXPECT_FALSE(recording_lock().held());
}

// The take in the slot, for a test to change before it is stopped.
ActiveRecording& stored_take() {
  // The reference leaves the slot's lock behind: use it only with a take stored, while no other
  // thread touches the slot, and not after a stop has moved the take out.
  ActiveRecording* take = nullptr;
  session_slot()->with([&](std::optional<ActiveRecording>& t) { take = t ? &*t : nullptr; });
  return *take;
}

struct StopRun {
  std::expected<std::string, std::string> answer;
  std::string out, err;
};

StopRun stop_capturing(std::optional<std::uint64_t> expected = std::nullopt) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Googletest redirects the process's output descriptors, so lines the stop prints from other
  // threads before it returns are caught as well.
  StopRun run{finalize_recording(expected, {}), "", ""};
  run.out = ::testing::internal::GetCapturedStdout();
  run.err = ::testing::internal::GetCapturedStderr();
  return run;
}

// A take whose video did not come out whole is never reported finished: the stop answers the cause,
// writes the side documents and "meta.json" but no "metadata.json" (the bundle opens as a recording
// folder without metadata), and frees the lock.
TEST(RecordingStop, AFailedVideoIsNeverAFinishedRecording) {
  // Each case spoils one field of a take that is otherwise complete, so the answer can come only
  // from that field. A writer error and a lost display bring their own text; an unfinalised file
  // has none, and the stop words it itself.
  const struct {
    const char* what;
    std::function<void(TakeMedia&)> spoil;
    std::string answer;
  } cases[] = {
      {"a writer error",
       [](TakeMedia& m) { m.encoder_progress->error = "appendSampleBuffer failed at frame 57: No space left on device"; },
       "Recording failed: appendSampleBuffer failed at frame 57: No space left on device"},
      {"a file left unfinalised", [](TakeMedia& m) { m.encoder_progress->finalized = false; },
       "Recording failed: the video was not finalized"},
      {"a display that went away",
       [](TakeMedia& m) { m.stream_failure->cause = "the display it recorded is gone (no display is left)"; },
       "Recording failed: the display it recorded is gone (no display is left)"},
  };
  for (const auto& c : cases) {
    audio::testing::ScratchDir bundle;
    const fs::path dir = recording_folder_with_raw_audio(bundle);
    store_take(dir, true);
    c.spoil(*stored_take().media);
    const StopRun run = stop_capturing();
    ASSERT_FALSE(run.answer) << c.what;
    EXPECT_EQ(run.answer.error(), c.answer) << c.what;
    EXPECT_EQ(run.out.find("✅ Recording finalized!"), std::string::npos) << c.what;
    EXPECT_NE(run.err.find("❌ " + c.answer + "\n"), std::string::npos) << c.what << ": " << run.err;
    EXPECT_TRUE(fs::exists(dir / "cursors.json")) << c.what;
    EXPECT_TRUE(fs::exists(dir / "keys.json")) << c.what;
    EXPECT_TRUE(fs::exists(dir / "audio.wav")) << c.what << ": the audio is still aligned";
    EXPECT_TRUE(fs::exists(bundle / "meta.json")) << c.what;
    EXPECT_FALSE(fs::exists(dir / "metadata.json")) << c.what;
    EXPECT_FALSE(recording_lock().held()) << c.what;
  }
}

// A failed extra area is named and left out of the metadata; the main take stays good.
TEST(RecordingStop, AFailedExtraAreaIsLeftOutOfTheMetadata) {
  audio::testing::ScratchDir bundle;
  const fs::path dir = recording_folder_with_raw_audio(bundle);
  store_take(dir, true);
  ActiveRecording& take = stored_take();
  // Each area needs two entries, its record in the take and its runtime in the media, pushed in
  // step under the same file name. The first has an error and no finalised file, the second is
  // whole.
  for (int n = 1; n <= 2; ++n) {
    ExtraCaptureRecord record;
    record.area = {0, 0, 320, 240};
    record.output_path = (dir / ("recording-" + std::to_string(n) + ".mp4")).string();
    take.extra_captures.push_back(std::move(record));
    ExtraCaptureRuntime runtime;
    runtime.name = "recording-" + std::to_string(n) + ".mp4";
    runtime.progress->ms = 40;
    runtime.progress->finalized = n == 2;
    if (n == 1) runtime.progress->error = "Failed to finish encoding: write packet: No space left on device";
    take.media->extra_captures.push_back(std::move(runtime));
  }
  const StopRun run = stop_capturing();
  ASSERT_TRUE(run.answer) << run.answer.error();
  EXPECT_NE(run.err.find("⚠️ Extra recording recording-1.mp4 failed (Failed to finish encoding: write packet: No "
                         "space left on device); it is left out of the metadata\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("✅ Recording finalized!"), std::string::npos);
  const auto extras = metadata_of(dir)["extra_recordings"];
  ASSERT_EQ(extras.size(), 1u);
  EXPECT_EQ(extras[0]["video_file"], "recording-2.mp4");
}

// Every way out of a stop frees the lock and lets go of the take, a thrown fault included; the
// next take stops normally.
TEST(RecordingStop, EveryExitFreesTheLock) {
  for (const char* point : {"stop:take", "stop:streams", "stop:documents"}) {
    audio::testing::ScratchDir bundle;
    const fs::path dir = recording_folder_with_raw_audio(bundle);
    store_take(dir, true);
    fault::arm(point);
    const StopRun run = stop_capturing();
    // Cleared before the first ASSERT, which could leave the test with the point still armed, and
    // before the second stop, which has to succeed.
    fault::arm("");
    ASSERT_FALSE(run.answer) << point;
    EXPECT_EQ(run.answer.error(), std::string("Recording failed: injected fault at ") + point);
    EXPECT_FALSE(recording_lock().held()) << point;
    // `held()` reads an atomic mirror and `phase()` the value under the mutex, so both are
    // checked.
    EXPECT_EQ(recording_lock().phase(), LockPhase::Free) << point;
    // The count falls in a destructor, so a thrown fault lowers it too while the stack unwinds.
    EXPECT_EQ(finishing_stops(), 0) << point;
    EXPECT_FALSE(test_support::slot_holds_a_take()) << point;

    store_take(dir, true);
    const StopRun next = stop_capturing();
    EXPECT_TRUE(next.answer) << point << ": " << next.answer.error();
    EXPECT_FALSE(recording_lock().held()) << point;
  }
}

// The ownership check and the take are one step: a stop for another take leaves this one running.
TEST(RecordingStop, AnOwnedStopTakesOnlyItsOwnTake) {
  audio::testing::ScratchDir bundle;
  const fs::path dir = recording_folder_with_raw_audio(bundle);
  store_take(dir, true);
  stored_take().started_at_unix_ms = 5000;
  // 4999 differs from 5000, so the check fails inside the slot's lock before the take is moved,
  // and the phase stays Recording.
  EXPECT_EQ(stop_capturing(4999).answer.error(), kOwnershipChangedText);
  EXPECT_TRUE(recording_lock().held());
  EXPECT_EQ(recording_lock().phase(), LockPhase::Recording);
  const StopRun owned = stop_capturing(5000);
  ASSERT_TRUE(owned.answer) << owned.answer.error();
  EXPECT_FALSE(recording_lock().held());
}

// Quitting can wait for a stop that is finalising: it is counted until its documents are written.
TEST(RecordingStop, AFinishingStopIsCountedUntilItEnds) {
  audio::testing::ScratchDir bundle;
  const fs::path dir = recording_folder_with_raw_audio(bundle);
  auto release = std::make_shared<std::atomic<bool>>(false);
  store_take(dir, true, BoundedThread::spawn([release] {
    while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }));
  EXPECT_TRUE(wait_for_finishing_stops(std::chrono::milliseconds(0)));
  std::expected<std::string, std::string> answer;
  std::thread stop([&] { answer = finalize_recording(std::nullopt, {}); });
  while (finishing_stops() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // 200 ms is well under the writer's 5 s limit, so the stop is still waiting when the time runs
  // out.
  EXPECT_FALSE(wait_for_finishing_stops(std::chrono::milliseconds(200))) << "the writer holds the stop";
  release->store(true);
  EXPECT_TRUE(wait_for_finishing_stops(std::chrono::seconds(20)));
  // The count reaches zero inside the call, before its result is assigned on the other thread;
  // only the join makes `answer` ready to read.
  stop.join();
  EXPECT_TRUE(answer) << answer.error();
  EXPECT_TRUE(fs::exists(dir / "metadata.json")) << "counted until its documents are written";
}

}  // namespace
}  // namespace fw::recording
