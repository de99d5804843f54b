// One camera recording: the frame counters, the encode worker behind a backlog of at most 12 frames,
// and the file writer it appends to. The capture thread offers frames; the worker appends them in
// order; the owner finishes the file. The first frame offered starts the file's timeline.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sck/sample_buffer.h"

namespace fw::native::camera {

// The counters of a handle's current recording, reset at each start. Each changes on one thread
// only (captured, backlog and system drops on the capture thread; encoded and writer drops on the
// encode worker); readers take momentary values without a lock.
struct FrameCounters {
  std::atomic<std::uint64_t> captured{0};
  std::atomic<std::uint64_t> encoded{0};
  std::atomic<std::uint64_t> dropped_system{0};
  std::atomic<std::uint64_t> dropped_backlog{0};
  std::atomic<std::uint64_t> dropped_writer{0};
  std::atomic<std::int64_t> first_pts_ns{0};  // 0 until the first recorded frame

  void reset();
  std::uint64_t dropped() const { return dropped_system + dropped_backlog + dropped_writer; }
};

// Where the worker's frames go. Used only by the encode worker once writing has started.
class FrameWriter {
 public:
  virtual ~FrameWriter() = default;
  // Starts writing (the file's header), on the owner thread before the first frame.
  virtual std::expected<void, std::string> start() = 0;
  // True while appends can succeed (not failed, not finished).
  virtual bool writing() const = 0;
  // One frame at `pts_ms` on the file's timeline (strictly increasing).
  virtual std::expected<void, std::string> append(const FwSampleBuffer& frame, std::int64_t pts_ms) = 0;
  // Flushes and closes the file; gives up at the deadline.
  virtual std::expected<void, std::string> finish(std::chrono::steady_clock::time_point deadline) = 0;
};

class CameraRecorder {
 public:
  static constexpr int kMaxPending = 12;

  // Starts the encode worker; `counters` must outlive the recorder.
  CameraRecorder(std::unique_ptr<FrameWriter> writer, FrameCounters& counters);
  ~CameraRecorder();
  CameraRecorder(const CameraRecorder&) = delete;
  CameraRecorder& operator=(const CameraRecorder&) = delete;

  // Capture thread: counts the frame and queues it for the worker, or drops it when 12 are pending.
  void offer(SampleRef frame, std::int64_t pts_ns);

  // Owner thread, after the last offer: the worker appends what is queued, then finishes the writer
  // (bounded by `finish_limit` once the queue is empty); waits for both. The writer's result.
  std::expected<void, std::string> finish(std::chrono::milliseconds finish_limit);

  int pending() const { return pending_.load(); }

 private:
  struct Job {
    SampleRef frame;
    std::int64_t pts_ms = 0;
  };
  void run();

  std::unique_ptr<FrameWriter> writer_;
  FrameCounters& counters_;
  std::atomic<int> pending_{0};
  std::int64_t last_pts_ms_ = -1;  // capture thread

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;                         // guarded by mutex_
  bool finishing_ = false;                       // guarded by mutex_
  std::chrono::milliseconds finish_limit_{0};    // guarded by mutex_
  std::expected<void, std::string> result_;      // written by the worker before it ends
  std::thread worker_;
};

}  // namespace fw::native::camera
