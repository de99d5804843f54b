// Extra capture areas of a recording: per area, a capture thread that pulls BGRA frames from the
// area's capture and stamps them on the recording clock, and an encoder thread that writes them to
// "recording-<n>.mp4". The two meet only at an 8-frame channel whose sender never blocks. Both are
// started and joined by the recording session; they return nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/bounded_channel.h"
#include "encoder/video_writer_api.h"
#include "recording_clock/recording_clock.h"

namespace fw::encoder {

// One frame of an area's capture.
struct SourceFrame {
  bool is_bgra = true;
  std::vector<std::uint8_t> data;  // rows top to bottom, width × 4 bytes per row
  std::uint64_t width = 0, height = 0;
  std::uint64_t display_time_ns = 0;  // host clock (CLOCK_MONOTONIC ns); 0 when unknown
};

// The capture of one extra area; used by its capture thread only.
class ExtraFrameSource {
 public:
  virtual ~ExtraFrameSource() = default;
  // The next frame, or none when no new frame can be had now (never blocks for long).
  virtual std::optional<SourceFrame> next_frame() = 0;
  virtual void stop() = 0;
};

struct ExtraFrame {
  std::vector<std::uint8_t> data;
  std::uint64_t width = 0, height = 0;
  std::uint64_t timestamp_ms = 0;  // recording-clock ms
};

inline constexpr std::size_t kExtraFrameSlots = 8;
using ExtraFrameSender = audio::ChannelSender<ExtraFrame>;
using ExtraFrameReceiver = audio::ChannelReceiver<ExtraFrame>;

// What the extra encoder thread tells the session, each field under `mutex`: the first frame's time
// (recording-clock ms, the file's time zero) for the metadata, and how the file ended.
struct ExtraEncoderProgress {
  std::mutex mutex;
  std::optional<std::uint64_t> ms;
  bool finalized = false;            // the file was finished
  std::optional<std::string> error;  // the first failure (creation, append, finish)
};

void run_extra_capture_thread(std::unique_ptr<ExtraFrameSource> capture, ExtraFrameSender frames,
                              recording::RecordingClock clock, std::shared_ptr<std::atomic<bool>> stop,
                              std::size_t index);

void run_extra_capture_encoder(ExtraFrameReceiver frames, std::string output_path,
                               std::shared_ptr<ExtraEncoderProgress> progress, std::size_t index, std::uint32_t fps,
                               const VideoWriterApi& api = native_video_writer());

}  // namespace fw::encoder
