// For the recording tests: a synthetic screen take of a recording folder, stored in the session slot
// under a fresh lock as a start leaves it. Not part of the library's sources.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "recording/session_state.h"
#include "recording/take_media.h"

namespace fw::recording::test_support {

struct SyntheticTake {
  bool video = true;  // the stream delivered frames from 0 to 1000 ms and the writer finalised them
  BoundedThread system_audio_writer;
  std::unique_ptr<VideoStream> video_stream;
  std::int64_t started_at_unix_ms = 0;
};

// One pointer sample and one key event; system audio starting with the video.
inline void store_synthetic_take(const std::filesystem::path& dir, SyntheticTake spec = {}) {
  auto token = recording_lock().try_acquire();
  ASSERT_TRUE(token);
  ActiveRecording take;
  take.output_path = (dir / "recording.mp4").string();
  take.fps = 30;
  take.started_at = MonotonicInstant::now();
  take.started_at_unix_ms = spec.started_at_unix_ms;
  take.lock_generation = token->generation;
  take.cursor_positions = {{5, 6, 10, "position", {}}};
  take.key_events = {{20, "keyDown", 0, "A", 0}};
  auto media = std::make_shared<TakeMedia>();
  media->stream_output.emplace();
  if (spec.video) media->stream_output->first_video_pts_ns->set(1'000'000'000);
  media->stream_output->first_audio_pts_ns->set(1'000'000'000);
  media->encoder_progress = std::make_shared<encoder::VideoEncoderProgress>();
  if (spec.video) {
    media->encoder_progress->first_frame_ms = 0;
    media->encoder_progress->last_frame_ms = 1000;
    media->encoder_progress->finalized = true;
  }
  media->system_audio_writer = std::move(spec.system_audio_writer);
  media->video_stream = std::move(spec.video_stream);
  take.media = std::move(media);
  session_slot()->store(std::move(take));
  ASSERT_TRUE(recording_lock().mark_recording(*token));
}

inline bool slot_holds_a_take() {
  return session_slot()->with([](std::optional<ActiveRecording>& t) { return t.has_value(); });
}

}  // namespace fw::recording::test_support
