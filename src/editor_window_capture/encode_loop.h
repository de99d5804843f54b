// The encoder thread of an editor-window recording: owns the MP4 writer, writes the first composited
// frame, starts the sampling thread, tells the recorder that the recording runs, then writes one
// frame per event stamped with its cadence slot's time, and at the end finishes the file and tears
// the window's capture stream down (exactly once, on every path).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "editor_window_capture/capture_loop.h"
#include "encoder/av_encoder.h"

namespace fw::editor_window_capture {

// The ten counters from `recoveredFrames` on, as read when the file was finished.
struct EncoderTotals {
  std::uint64_t recovered_frames = 0, max_recovered_run = 0, dropped_frames = 0, native_complete_frames = 0,
                native_idle_frames = 0, cadence_held_frames = 0, native_blank_frames = 0,
                native_suspended_frames = 0, native_stopped_frames = 0, max_accepted_frame_lateness_micros = 0;
};
EncoderTotals read_totals(const RecordingCounters& counters);

struct EncoderSummary {
  std::uint64_t encoded_frames = 0;
  EncoderTotals totals;
};

// The recorder's one reply: the start instant once the first frame is written, or the failure.
using StartReply = std::expected<std::chrono::steady_clock::time_point, std::string>;

struct EncoderInputs {
  std::shared_ptr<OneShot<StartReply>> reply;
  std::filesystem::path output_path;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<RecordingCounters> counters;
  FwWindowRef window = 0;  // the editor's toplevel X window
  std::uint32_t width = 0, height = 0, fps = 0;
  CaptureSource* source = nullptr;
  const Clock* clock = nullptr;
  const encoder::VideoWriterApi* writer = nullptr;
  std::chrono::milliseconds first_frame_wait{2500};
  // The sampling thread's body; none: `run_sampling_loop`. Tests feed their own event sequences.
  std::function<void(SamplingInputs)> sampler;
};

// The append step: the writer's answer 1 counts the frame, −1 (not ready) is retried every 1 ms for
// at most 1 s, anything else fails.
std::expected<void, std::string> append_sample(encoder::AvFoundationEncoder& writer, const Clock& clock,
                                               FwSampleBuffer* sample, std::int32_t status, std::int64_t timestamp_ms);

// Slot n's file time: (n·1000 + r div 2) div r ms, r = fps (0 counts as 1), at most INT64_MAX.
std::int64_t slot_timestamp_ms(std::uint64_t slot, std::uint32_t fps);

// The thread's body; the reply is sent once (and closed on every path).
std::expected<EncoderSummary, std::string> run_encoder_loop(EncoderInputs inputs);

// The running encoder thread; `join` waits without a deadline and answers its summary, or
// "editor-window encoder thread panicked". Move-only; joined at most once.
class EncoderThread {
 public:
  EncoderThread() = default;
  static EncoderThread start(EncoderInputs inputs);
  EncoderThread(EncoderThread&&) noexcept = default;
  EncoderThread& operator=(EncoderThread&&) noexcept = default;
  ~EncoderThread();

  bool joinable() const { return thread_.joinable(); }
  std::expected<EncoderSummary, std::string> join();

 private:
  struct Result {
    std::optional<std::expected<EncoderSummary, std::string>> value;  // none after a panic
  };
  std::thread thread_;
  std::shared_ptr<Result> result_;
};

}  // namespace fw::editor_window_capture
