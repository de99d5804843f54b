/*
 * Selects a camera, streams its frames and hands each one to the recording and the preview while
 * those are active. select_device opens and configures a source, start_session starts it, and its
 * stream then calls deliver. session_mutex_ guards the source and running_, delivery_mutex_ the
 * recorder. deliver takes only the second, so stopping a source under the first cannot deadlock
 * with a frame on its way.
 */
#include "camera_capture/camera_manager.h"

#include <cstdio>
#include <filesystem>

#include "camera_capture/capture_rules.h"
#include "camera_capture/main_queue.h"
#include "camera_capture/mp4_frame_writer.h"
#include "framewell_capture.h"

namespace fw::native::camera {
namespace {

constexpr auto kFinishLimit = std::chrono::seconds(5);

template <class... Args>
void log_line(const char* format, Args... args) {
  std::fprintf(stderr, format, args...);
  std::fflush(stderr);
}

}  // namespace

int main_display_height() {
  FwDisplayRecord record{};
  if (framewell_display_list(&record, 1) == 0) return 0;
  return static_cast<int>(record.height);
}

CameraManager::CameraManager()
    : lister_(&list_camera_devices),
      opener_(&open_camera),
      writer_factory_([](const std::string& path, int width, int height, std::int64_t bit_rate)
                          -> std::expected<std::unique_ptr<FrameWriter>, std::string> {
        // Rewrapped because the factory's result holds the base type.
        auto writer = Mp4FrameWriter::open(path, width, height, bit_rate);
        if (!writer) return std::unexpected(writer.error());
        return std::unique_ptr<FrameWriter>(std::move(*writer));
      }) {}

// The source's callbacks hold a plain pointer to this object, so the stream is stopped before the
// members go.
CameraManager::~CameraManager() {
  stop_recording();
  {
    std::lock_guard lock(session_mutex_);
    if (source_) source_->stop();
  }
  if (preview_) {
    if (on_main_thread()) {
      preview_.reset();
    } else {
      // The window may be destroyed only on the main thread, so its ownership moves into the
      // posted work. A shared_ptr keeps that closure copyable.
      post_to_main([window = std::shared_ptr<PreviewWindow>(std::move(preview_))]() mutable { window.reset(); });
    }
  }
}

StreamCallbacks CameraManager::callbacks() {
  StreamCallbacks callbacks;
  callbacks.frame = [this](SampleRef frame, std::int64_t pts_ns) { deliver(std::move(frame), pts_ns); };
  // Counts whether or not a recording runs; start_recording clears the count.
  callbacks.dropped = [this](std::uint64_t count) { counters_.dropped_system.fetch_add(count); };
  callbacks.failed = [](const std::string& cause) { log_line("[CameraCapture] Session failed: %s\n", cause.c_str()); };
  return callbacks;
}

// The lock spans the whole delivery, which lets stop_recording wait for a frame in progress. The
// recorder is served first because publish moves the frame away.
void CameraManager::deliver(SampleRef frame, std::int64_t pts_ns) {
  std::lock_guard lock(delivery_mutex_);
  if (recording_.load() && recorder_) recorder_->offer(frame, pts_ns);
  if (preview_shown_.load()) preview_frames_->publish(std::move(frame));
}

// Succeeds once a device is open, even if configuring or restarting it then fails. Listing and
// opening happen before the lock is taken, so a failure there leaves the previous source in place
// and streaming.
bool CameraManager::select_device(const std::string& uid) {
  const std::vector<CameraDevice> devices = lister_();
  const CameraDevice* device = nullptr;
  for (const auto& d : devices)
    if (!uid.empty() && d.id == uid) device = &d;
  if (!device && !devices.empty()) device = &devices.front();
  if (!device) {
    log_line("[CameraCapture] No camera device found\n");
    return false;
  }
  log_line("[CameraCapture] Using device: %s\n", device->name.c_str());
  auto opened = opener_(*device);
  if (!opened) {
    log_line("[CameraCapture] Failed to create input: %s\n", opened.error().c_str());
    return false;
  }
  const TargetConfig target = load_target_config();
  // Used for the log only; the format itself comes from choose_capture_format below.
  const std::string preset = choose_session_preset((*opened)->formats(), target.long_edge);

  std::lock_guard lock(session_mutex_);
  // The previous input goes first: a node streams to one owner at a time.
  const bool was_running = running_;
  if (source_) source_->stop();
  source_ = std::move(*opened);
  log_line("[CameraCapture] Session preset: %s (target %dp)\n", preset.c_str(), target.long_edge);

  bool configured = true;
  const auto& formats = source_->formats();
  // Without a suitable format the source keeps its active one, and the rate is still chosen from
  // that.
  if (const auto index = choose_capture_format(formats, target.long_edge, target.fps)) {
    if (auto set = source_->set_format(*index); !set) {
      log_line("[CameraCapture] lockForConfiguration failed: %s — FPS will be variable\n", set.error().c_str());
      configured = false;
    } else {
      log_line("[CameraCapture] Selected capture format %dx%d (target %dp/%d FPS)\n", formats[*index].width,
               formats[*index].height, target.long_edge, target.fps);
    }
  }
  if (configured) {
    const CaptureFormat active = source_->active_format();
    // For a range of 1 to 30, a target of 60 gives a rate of 30 that is not clamped_to_target,
    // while a target of 30 is met exactly.
    const FrameRateChoice rate = choose_frame_rate(active.rates, target.fps);
    log_line("[CameraCapture] Active format %dx%d, supported FPS %.0f–%.0f, centerStageActive=%d\n", active.width,
             active.height, rate.min_rate, rate.max_rate, 0);
    if (rate.max_rate > 0 && rate.rate > 0) {
      source_->set_frame_rate(rate.rate);
      if (rate.clamped_to_target) {
        log_line("[CameraCapture] Clamped to %d FPS\n", target.fps);
      } else {
        log_line("[CameraCapture] %d FPS unavailable at this resolution; clamped to %d FPS\n", target.fps, rate.rate);
      }
    }
  }
  if (was_running) {
    if (auto started = source_->start(callbacks()); !started) {
      log_line("[CameraCapture] Session failed: %s\n", started.error().c_str());
      // Cleared so that a later start_session tries again instead of returning early.
      running_ = false;
    }
  }
  return true;
}

void CameraManager::start_session() {
  std::lock_guard lock(session_mutex_);
  if (running_) return;
  if (source_) {
    if (auto started = source_->start(callbacks()); !started) {
      log_line("[CameraCapture] Session failed: %s\n", started.error().c_str());
      return;
    }
  }
  // Set even without a source: the session then counts as running, and the next select_device
  // starts its camera at once.
  running_ = true;
  log_line("[CameraCapture] Session started\n");
}

// Leaves a recording open: it gets no more frames from this source, but its file is finished only
// by stop_recording.
void CameraManager::stop_session() {
  std::lock_guard lock(session_mutex_);
  if (!running_) return;
  if (source_) source_->stop();
  running_ = false;
  log_line("[CameraCapture] Session stopped\n");
}

// While a recording runs this returns true and ignores the path. Otherwise an old file at the path
// is removed before the writer is created.
bool CameraManager::start_recording(const std::string& path) {
  if (recording_.load()) return true;
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  CaptureFormat active;
  {
    std::lock_guard lock(session_mutex_);
    if (source_) active = source_->active_format();
  }
  const FrameSize size = recording_output_size(active.width, active.height, load_target_config().long_edge);
  auto writer = writer_factory_(path, size.width, size.height, recording_bit_rate(size.width, size.height));
  if (!writer) {
    log_line("[CameraCapture] Failed to create writer: %s\n", writer.error().c_str());
    return false;
  }
  if (auto started = (*writer)->start(); !started) {
    // Reported, not taken for a running recording: no file would follow.
    log_line("[CameraCapture] Failed to start writing: %s\n", started.error().c_str());
    // The writer is destroyed before the removal, so its teardown cannot touch the path
    // afterwards.
    writer->reset();
    std::filesystem::remove(path, ignored);
    return false;
  }
  {
    // Counters, recorder and flag change under one lock, so a frame sees either all of the new
    // recording or none of it. Resetting here keeps the last recording's figures readable until
    // the next one starts.
    std::lock_guard lock(delivery_mutex_);
    counters_.reset();
    recorder_ = std::make_unique<CameraRecorder>(std::move(*writer), counters_);
    recording_.store(true);
  }
  log_line("[CameraCapture] Recording started: %s (%dx%d)\n", path.c_str(), size.width, size.height);
  return true;
}

void CameraManager::stop_recording() {
  // The exchange lets one caller through; a repeated stop returns at once. Clearing the flag
  // before taking the lock turns later frames away, and moving the recorder out lets finish run
  // unlocked, so the preview keeps getting frames meanwhile.
  if (!recording_.exchange(false)) return;
  std::unique_ptr<CameraRecorder> recorder;
  {
    std::lock_guard lock(delivery_mutex_);  // a delivery in progress has ended once this is held
    recorder = std::move(recorder_);
  }
  if (recorder) {
    if (auto finished = recorder->finish(kFinishLimit); !finished)
      log_line("[CameraCapture] Finishing the file failed: %s\n", finished.error().c_str());
  }
  log_line("[CameraCapture] stopped — captured=%llu encoded=%llu dropped(system=%llu backlog=%llu writer=%llu)\n",
           static_cast<unsigned long long>(counters_.captured.load()),
           static_cast<unsigned long long>(counters_.encoded.load()),
           static_cast<unsigned long long>(counters_.dropped_system.load()),
           static_cast<unsigned long long>(counters_.dropped_backlog.load()),
           static_cast<unsigned long long>(counters_.dropped_writer.load()));
}

void CameraManager::create_preview(int size, int x, int y) {
  if (preview_) return;
  // Converts a bottom-left origin to a top-left one: on a display 1080 high, y = 20 and size = 200
  // give top = 860.
  const int top = main_display_height() - (y + size);
  preview_ = std::make_unique<PreviewWindow>(preview_frames_, SquareFrame{x, top, size});
}

void CameraManager::show_preview() {
  if (!preview_) return;
  // Raised before the window shows, so frames are already being published when it appears;
  // hide_preview clears it first for the same reason in reverse.
  preview_shown_.store(true);
  preview_->show();
}

void CameraManager::hide_preview() {
  if (!preview_) return;
  preview_shown_.store(false);
  preview_->hide();
}

void CameraManager::set_preview_position(int x, int y) {
  if (!preview_) return;
  // Uses the window's current size, so the same y puts the bottom edge at the same height after a
  // resize.
  preview_->move_to(x, main_display_height() - (y + preview_->frame().size));
}

void CameraManager::set_preview_size(int size) {
  if (preview_) preview_->resize(size);
}

std::uint32_t CameraManager::preview_window_id() const { return preview_ ? preview_->xid() : 0; }

}  // namespace fw::native::camera
