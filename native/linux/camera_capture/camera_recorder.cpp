/*
 * Moves camera frames from the capture thread to one worker thread that owns the writer while it
 * runs. offer() stamps and queues a frame, or counts it as dropped; run() appends queued frames in
 * order; finish() sets a flag, wakes the worker and joins it. The mutex guards the queue and the
 * finish request, while the counters and pending_ are atomics.
 */
#include "camera_capture/camera_recorder.h"

#include <algorithm>

namespace fw::native::camera {

void FrameCounters::reset() {
  captured = 0;
  encoded = 0;
  dropped_system = 0;
  dropped_backlog = 0;
  dropped_writer = 0;
  first_pts_ns = 0;
}

CameraRecorder::CameraRecorder(std::unique_ptr<FrameWriter> writer, FrameCounters& counters)
    : writer_(std::move(writer)), counters_(counters) {
  // The thread uses the other members at once, so worker_ is declared last and they are all built
  // before it starts.
  worker_ = std::thread([this] { run(); });
}

CameraRecorder::~CameraRecorder() {
  if (worker_.joinable()) (void)finish(std::chrono::milliseconds(0));
}

void CameraRecorder::offer(SampleRef frame, std::int64_t pts_ns) {
  counters_.captured.fetch_add(1);
  std::int64_t first = counters_.first_pts_ns.load();
  if (first == 0) {
    // Zero means "no frame yet", so a first time of 0 is stored as 1.
    first = pts_ns == 0 ? 1 : pts_ns;
    counters_.first_pts_ns.store(first);
  }
  if (pending_.load() >= kMaxPending) {
    counters_.dropped_backlog.fetch_add(1);
    return;
  }
  // The file's timeline starts at the first frame; ms steps never repeat.
  std::int64_t pts_ms = std::max<std::int64_t>(0, (pts_ns - first) / 1'000'000);
  // With 0 last written, another frame inside the same millisecond gets 1.
  if (pts_ms <= last_pts_ms_) pts_ms = last_pts_ms_ + 1;
  last_pts_ms_ = pts_ms;
  // Counted before the push, so the worker's decrement cannot come first and take pending_ below
  // zero.
  pending_.fetch_add(1);
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(Job{std::move(frame), pts_ms});
  }
  changed_.notify_one();
}

std::expected<void, std::string> CameraRecorder::finish(std::chrono::milliseconds finish_limit) {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
    finish_limit_ = finish_limit;
  }
  changed_.notify_one();
  if (worker_.joinable()) worker_.join();
  return result_;
}

void CameraRecorder::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !jobs_.empty() || finishing_; });
      if (jobs_.empty()) break;  // finishing, and every queued frame is done
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // A frame counts as encoded only when its append succeeded; any other end is a writer drop.
    if (writer_->writing() && writer_->append(*job.frame, job.pts_ms)) {
      counters_.encoded.fetch_add(1);
    } else {
      counters_.dropped_writer.fetch_add(1);
    }
    job.frame.reset();
    // Lowered only after the append, so the frame being encoded still takes one of the 12 places.
    pending_.fetch_sub(1);
  }
  std::chrono::milliseconds limit;
  {
    std::lock_guard lock(mutex_);
    limit = finish_limit_;
  }
  result_ = writer_->finish(std::chrono::steady_clock::now() + limit);
}

}  // namespace fw::native::camera
