// `CaptureStreamOutput`: the handler of a recording's capture stream. It stamps screen samples on
// the recording clock and offers them, uncopied, to the screen encoder thread (8 slots); converts
// system audio to interleaved stereo float chunks for the WAV recorder (600 slots); and, while the
// agent preview captures, offers a frame every 120 ms to its sampler (1 slot). Every offer is
// non-blocking and what does not fit is dropped.
//
// The recording session builds one and copies it for each output (screen, audio); the copies share
// every cell, and the capture threads may call them at the same time. Each cell has its own mutex,
// and no two are held at once. Dropping the last copy closes the channels.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "audio/audio_chunk.h"
#include "encoder/captured_video_sample.h"
#include "recording_clock/recording_clock.h"
#include "screen_capture/stream_sample.h"

namespace fw::screen_capture {

template <class T>
struct SharedCell {
  std::mutex mutex;
  T value{};
  T get() {
    std::lock_guard lock(mutex);
    return value;
  }
  void set(T v) {
    std::lock_guard lock(mutex);
    value = std::move(v);
  }
};

using ClockCell = SharedCell<std::optional<recording::RecordingClock>>;
using PreviewFrameSender = audio::ChannelSender<encoder::SampleHandle>;
using PreviewFrameReceiver = audio::ChannelReceiver<encoder::SampleHandle>;

inline constexpr std::size_t kSystemAudioSlots = 600;
inline constexpr std::size_t kPreviewFrameSlots = 1;

struct CaptureStreamOutput {
  // Offering needs a mutable end; the ends themselves are never replaced while the handler runs.
  mutable encoder::VideoSampleSender video_samples;
  mutable audio::AudioChunkSender system_audio;
  mutable PreviewFrameSender preview_frames;
  // Set while the agent preview captures (owned by the agent preview); null = never.
  std::shared_ptr<std::atomic<bool>> preview_capturing;
  std::shared_ptr<ClockCell> clock = std::make_shared<ClockCell>();
  std::shared_ptr<SharedCell<std::uint64_t>> captured_frames = std::make_shared<SharedCell<std::uint64_t>>();
  std::shared_ptr<SharedCell<std::optional<std::uint64_t>>> first_audio_chunk_ms =
      std::make_shared<SharedCell<std::optional<std::uint64_t>>>();
  std::shared_ptr<SharedCell<std::optional<std::uint64_t>>> last_audio_chunk_ms =
      std::make_shared<SharedCell<std::optional<std::uint64_t>>>();
  std::shared_ptr<SharedCell<std::optional<std::int64_t>>> first_video_pts_ns =
      std::make_shared<SharedCell<std::optional<std::int64_t>>>();
  std::shared_ptr<SharedCell<std::optional<std::int64_t>>> first_audio_pts_ns =
      std::make_shared<SharedCell<std::optional<std::int64_t>>>();

  // Takes the sample; output type 0 is the screen, 1 system audio, anything else is dropped.
  void handle_stream_output(StreamSample sample, int output_type) const;
};

// Forgets when the last preview frame was offered, so that the next offer goes through at once.
// Any thread.
void reset_preview_offer_clock();

// value × 1e9 ÷ timescale in 128 bits; 0 when the timescale is not positive.
std::int64_t media_time_ns(MediaTime time);

// Interleaved stereo floats from the audio buffers of one sample, or none (the sample is dropped);
// an unexpected format is reported on standard error.
std::optional<std::vector<float>> interleaved_stereo(const std::vector<AudioBuffer>& buffers, std::uint32_t channels,
                                                     std::uint32_t bits, bool is_float);

}  // namespace fw::screen_capture
