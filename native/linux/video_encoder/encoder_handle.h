// `VideoEncoder`, the handle behind the video_encoder_ functions, and its worker.
//
// The owner thread (whoever drives the handle) creates frames, queues them and calls finish; the
// worker thread (one per handle, started with writing) converts, encodes and muxes them in order.
// `queue_mutex` guards the queue, the failure text and the finish result.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sck/sample_buffer.h"
#include "video_encoder/encoder_settings.h"
#include "video_encoder/mp4_writer.h"

namespace fw::native {

// Frames a handle lends out for copies: reused once the worker has dropped them.
class FramePool {
 public:
  FramePool(int width, int height, std::size_t capacity) : width_(width), height_(height), capacity_(capacity) {}
  // A frame of the encoder's size that nobody else holds, or none when all are in use. Owner thread.
  SampleRef acquire();

 private:
  int width_, height_;
  std::size_t capacity_;
  std::vector<SampleRef> frames_;
};

struct EncoderJob {
  enum class Kind { video, audio } kind = Kind::video;
  SampleRef frame;              // video
  std::vector<float> samples;   // audio, interleaved
  int audio_frames = 0;
  int64_t timestamp_ms = 0;
  // When the frame is due at the real-time pace: the first frame's queueing plus the time since it.
  std::chrono::steady_clock::time_point due;
};

// Takes from the front of a real-time writer's queue the video frames more than `limit` past their
// due time while a newer frame waits behind them; answers how many. A writer that has fallen behind
// the screen then lags it by about `limit` at most, whatever its speed, so that a take cut short
// keeps all but its last moments; a writer that keeps up, or is fed ahead of time, loses nothing.
std::size_t drop_stale_video(std::deque<EncoderJob>& queue, std::chrono::steady_clock::time_point now,
                             std::chrono::milliseconds limit);

}  // namespace fw::native

struct VideoEncoder {
  // Frames waiting for the worker at most; "ready" means fewer are queued. A real-time writer takes
  // up to about 96 MiB of frames (4–16), enough to ride out a few hundred ms of a busy machine at
  // 1080p without dropping; an offline writer's caller waits for a slot instead.
  static constexpr std::size_t kOfflineVideoSlots = 4;
  static constexpr std::size_t kRealtimeQueueBytes = std::size_t{96} << 20;
  static constexpr std::size_t kMaxVideoSlots = 16;
  static constexpr std::size_t kAudioSlots = 256;
  // How far past its due time a real-time frame may still be written while newer ones queue behind it.
  static constexpr std::chrono::milliseconds kRealtimeLag{300};
  static std::size_t video_slots_for(const fw::native::EncoderSettings& s) {
    if (!s.realtime) return kOfflineVideoSlots;
    const std::size_t frame = std::max<std::size_t>(1, static_cast<std::size_t>(s.width) * 4 * s.height);
    return std::clamp(kRealtimeQueueBytes / frame, kOfflineVideoSlots, kMaxVideoSlots);
  }

  fw::native::EncoderSettings settings;
  std::unique_ptr<fw::native::Mp4Writer> writer;
  std::size_t video_slots;  // changes only before writing starts
  fw::native::FramePool pool;

  // Owner thread only.
  bool started = false;
  bool finished = false;        // finish answered 1
  bool keep_late_frames = false;  // a real-time writer that skips no frame (changes only before writing starts)
  uint64_t frames_written = 0;  // video frames accepted
  uint64_t frames_stale = 0;    // accepted, then skipped for being too late (under queue_mutex)
  std::chrono::steady_clock::time_point first_video_at;  // when the first frame was queued
  int64_t first_video_ms = 0;                            // and its time
  int audio_sample_rate = 0;
  int audio_channels = 0;

  std::mutex queue_mutex;
  std::condition_variable queue_changed;
  std::deque<fw::native::EncoderJob> queue;
  std::size_t queued_video = 0;
  std::size_t queued_audio = 0;
  std::optional<std::string> failure;  // the worker's first error; later appends are refused
  bool finish_requested = false;
  std::chrono::steady_clock::time_point finish_deadline;
  std::optional<std::string> finish_result;  // "" finalised, else the error
  bool abort = false;                        // stop at once, leave the file unfinished
  std::thread worker;

  VideoEncoder(fw::native::EncoderSettings s, std::unique_ptr<fw::native::Mp4Writer> w)
      : settings(std::move(s)),
        writer(std::move(w)),
        video_slots(video_slots_for(settings)),
        pool(settings.width, settings.height, video_slots + 2) {}

  // Writes the header and starts the worker on first use. Owner thread.
  bool start_writing();
  // Polls up to 300 × 10 ms for a free video slot. Owner thread.
  bool wait_video_ready();
  bool video_ready();
  // Queues a frame at t ms; false (logged with `what`) when the worker has failed.
  bool queue_video(fw::native::SampleRef frame, int64_t timestamp_ms, const char* what);
  void run_worker();
};
