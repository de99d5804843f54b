// The hand-over of a screen recording from its stream output to its encoder thread: one captured
// sample with its recording-clock time, on a bounded channel (8 slots) whose senders never block,
// and the progress record the encoder thread shares with the recording session.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "audio/bounded_channel.h"
#include "encoder/sample_handle.h"

namespace fw::encoder {

struct CapturedVideoSample {
  SampleHandle sample;             // one owned reference
  std::uint64_t timestamp_ms = 0;  // ms since the recording clock started
};

inline constexpr std::size_t kVideoSampleSlots = 8;
using VideoSampleSender = audio::ChannelSender<CapturedVideoSample>;
using VideoSampleReceiver = audio::ChannelReceiver<CapturedVideoSample>;

// Written by the encoder thread (stop_ms by the recording session), each under `mutex`.
struct VideoEncoderProgress {
  std::mutex mutex;
  std::optional<std::uint64_t> first_frame_ms;  // file time zero; absent when no file was started
  std::optional<std::uint64_t> last_frame_ms;
  std::optional<std::uint64_t> stop_ms;
  std::uint64_t frames_encoded = 0;
  // Frames lost because the encoder fell behind: pushed out of the full channel, or not taken by
  // a busy writer. Set once the thread has ended.
  std::uint64_t frames_dropped = 0;
  // Set once the thread has ended: whether the file was finalised, and why not.
  bool finalized = false;
  std::optional<std::string> error;
};

}  // namespace fw::encoder
