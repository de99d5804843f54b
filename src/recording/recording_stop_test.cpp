// The stop's settled numbers (degraded cameras, audio lags) and whole stops of synthetic takes: a
// complete one, one whose stream never delivered a frame, and one whose WAV writer is still running.
#include "recording/recording_stop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "audio/test_wav_support.h"
#include "audio/wav_recorder.h"
#include "common/json.h"
#include "recording/camera_sessions.h"
#include "recording/session_state.h"
#include "recording/take_media.h"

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
  const Case cases[] = {{31, 4, 13}, {31, 3, std::nullopt}, {30, 30, std::nullopt}, {200, 21, 11}, {40, 5, 13}};
  for (const auto& c : cases) {
    const auto entries = degraded_camera_entries({camera(c.captured, c.dropped)});
    ASSERT_EQ(entries.has_value(), c.pct.has_value()) << c.captured << "/" << c.dropped;
    if (!entries) continue;
    auto value = json::parse(*entries);
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)[0]["drop_pct"].get<std::int64_t>(), *c.pct) << c.captured << "/" << c.dropped;
  }
  EXPECT_EQ(*degraded_camera_entries({camera(31, 4, 2)}),
            R"([{"captured":31,"device_id":"cam","drop_pct":13,"dropped":4,"file_index":2}])");
  EXPECT_EQ(drop_percent(1, 8), 13) << "12.5 rounds away from zero";
}

TEST(RecordingStop, AudioLags) {
  EXPECT_FALSE(mic_lag_needs_warning(pts_lag_ms(1'500'000'000, 1'000'000'000)));  // 500 ms
  EXPECT_TRUE(mic_lag_needs_warning(pts_lag_ms(1'501'000'000, 1'000'000'000)));   // 501 ms
  EXPECT_TRUE(mic_lag_needs_warning(-501));
  EXPECT_EQ(pts_lag_ms(1'999'999, 0), 1);
  EXPECT_EQ(pts_lag_ms(-1'999'999, 0), -1);
  EXPECT_EQ(pts_lag_ms(std::nullopt, 5'000'000), 0);
}

TEST(RecordingStop, NoTakeAnswersNoRecordingAndLeavesTheLock) {
  EXPECT_EQ(finalize_recording(std::nullopt, {}).error(), "No recording in progress");
  EXPECT_EQ(finalize_recording(12, {}).error(), "Recording ownership changed; leaving the current take untouched");
  EXPECT_FALSE(recording_lock().held());
}

namespace fs = std::filesystem;

// A raw system-audio file of one second, finalised by the real recorder.
void record_raw_audio(const fs::path& file) {
  auto [tx, rx] = audio::make_channel<audio::AudioChunk>(600);
  for (int i = 0; i < 10; ++i) {
    audio::AudioChunk chunk;
    chunk.samples.assign(2 * 4800, 0.25f);
    chunk.frames_per_channel = 4800;
    chunk.timestamp_ms = i * 100;
    ASSERT_TRUE(tx.try_send(std::move(chunk)));
  }
  tx.reset();
  audio::run_wav_audio_recorder(std::move(rx), file, "System");
}

// Stores a take of the recording folder `dir` whose screen stream delivered frames from 0 to 1000 ms
// (none when `video` is false), with system audio starting with the video.
void store_take(const fs::path& dir, bool video, BoundedThread writer = {}) {
  auto token = recording_lock().try_acquire();
  ASSERT_TRUE(token);
  ActiveRecording take;
  take.output_path = (dir / "recording.mp4").string();
  take.fps = 30;
  take.started_at = MonotonicInstant::now();
  take.lock_generation = token->generation;
  take.cursor_positions = {{5, 6, 10, "position", {}}};
  take.key_events = {{20, "keyDown", 0, "A", 0}};
  auto media = std::make_shared<TakeMedia>();
  media->stream_output.emplace();
  if (video) media->stream_output->first_video_pts_ns->set(1'000'000'000);
  media->stream_output->first_audio_pts_ns->set(1'000'000'000);
  media->encoder_progress = std::make_shared<encoder::VideoEncoderProgress>();
  if (video) {
    media->encoder_progress->first_frame_ms = 0;
    media->encoder_progress->last_frame_ms = 1000;
  }
  media->system_audio_writer = std::move(writer);
  take.media = std::move(media);
  session_slot()->store(std::move(take));
  ASSERT_TRUE(recording_lock().mark_recording(*token));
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
  auto release = std::make_shared<std::atomic<bool>>(false);
  store_take(dir, true, BoundedThread::spawn([release] {
    while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }));
  auto answer = finalize_recording(std::nullopt, {});
  release->store(true);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(fs::exists(dir / audio::kSystemRawAudioFile)) << "neither aligned nor deleted";
  EXPECT_FALSE(fs::exists(dir / "audio.wav"));
  EXPECT_EQ(metadata_of(dir)["has_audio_file"], false);
  EXPECT_FALSE(recording_lock().held());
}

}  // namespace
}  // namespace fw::recording
