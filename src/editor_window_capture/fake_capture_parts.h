// Test doubles of an editor-window recording's parts: a scripted capture source that counts the
// references of its samples, a scripted writer table (1 written, −1 not ready, 0 failed) and a clock
// whose sleeps return at once with the time moved on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "editor_window_capture/capture_source.h"
#include "encoder/video_writer_api.h"

namespace fw::editor_window_capture::testing {

// One scripted answer of the native snapshot.
struct Shot {
  std::int32_t ok = 1;
  std::uint64_t counter = 0;
  std::int32_t status = 0;
  bool sample = true;
};
inline Shot no_newer_sample() { return Shot{0, 0, -1, false}; }

class FakeSource final : public CaptureSource {
 public:
  // Answers the script in order, then "nothing newer" after about 1 ms of real time.
  void script(std::vector<Shot> shots) {
    std::lock_guard lock(mutex_);
    script_.assign(shots.begin(), shots.end());
  }
  // Runs before each snapshot (may throw or block).
  std::function<void()> before_snapshot;

  std::int32_t snapshot_unique_sample(FwWindowRef, std::uint64_t, std::int32_t, std::int32_t, std::int32_t,
                                      FwSampleBuffer** sample, std::uint64_t* counter, std::int32_t* status) override {
    if (before_snapshot) before_snapshot();
    *sample = nullptr;
    *counter = 0;
    *status = -1;
    std::unique_lock lock(mutex_);
    ++calls_;
    if (script_.empty()) {
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return 0;
    }
    const Shot shot = script_.front();
    script_.pop_front();
    if (shot.sample) *sample = make_locked();
    *counter = shot.counter;
    *status = shot.status;
    return shot.ok;
  }
  void retain(FwSampleBuffer* sample) override {
    std::lock_guard lock(mutex_);
    ++refs_.at(reinterpret_cast<std::uintptr_t>(sample));
  }
  void release(FwSampleBuffer* sample) override {
    std::lock_guard lock(mutex_);
    if (--refs_.at(reinterpret_cast<std::uintptr_t>(sample)) < 0) throw std::logic_error("released twice");
  }
  void teardown(FwWindowRef) override { teardowns_.fetch_add(1); }

  // A new sample with one reference for the caller.
  SampleHold make_sample() {
    std::lock_guard lock(mutex_);
    return SampleHold(*this, make_locked());
  }
  // References still held, over every sample handed out.
  int live_references() {
    std::lock_guard lock(mutex_);
    int live = 0;
    for (const auto& [id, count] : refs_) live += count;
    return live;
  }
  int teardowns() const { return teardowns_.load(); }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  bool script_done() {
    std::lock_guard lock(mutex_);
    return script_.empty();
  }

 private:
  FwSampleBuffer* make_locked() {
    const std::uintptr_t id = next_id_++;
    refs_[id] = 1;
    return reinterpret_cast<FwSampleBuffer*>(id);
  }

  std::mutex mutex_;
  std::deque<Shot> script_;
  std::map<std::uintptr_t, int> refs_;
  std::uintptr_t next_id_ = 0x1000;
  int calls_ = 0;
  std::atomic<int> teardowns_{0};
};

// Time starts at an arbitrary instant and moves only when a sleep asks it to.
class FakeClock {
 public:
  Clock clock() {
    return Clock{[this] { return now(); },
                 [this](std::chrono::steady_clock::time_point deadline) {
                   auto target = deadline.time_since_epoch().count();
                   auto seen = ticks_.load();
                   while (seen < target && !ticks_.compare_exchange_weak(seen, target)) {
                   }
                   std::this_thread::yield();
                 }};
  }
  std::chrono::steady_clock::time_point now() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks_.load()));
  }

 private:
  std::atomic<std::chrono::steady_clock::rep> ticks_{
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::hours(1000)).count()};
};

// The writer's script; one recording at a time.
struct WriterScript {
  std::mutex mutex;
  bool fail_create = false;
  std::string file_content = "fragment";
  // Answers each append by the count of frames written before it (1, −1 or 0); none: 1.
  std::function<int(std::size_t append_index)> append;
  std::function<void()> on_finish;  // may block
  std::vector<std::int64_t> timestamps;  // of the written frames
  int creates = 0, finishes = 0, destroys = 0;

  void reset() {
    std::lock_guard lock(mutex);
    fail_create = false;
    file_content = "fragment";
    append = nullptr;
    on_finish = nullptr;
    timestamps.clear();
    creates = finishes = destroys = 0;
  }
  std::vector<std::int64_t> written() {
    std::lock_guard lock(mutex);
    return timestamps;
  }
};

inline WriterScript& writer_script() {
  static WriterScript script;
  return script;
}

inline const encoder::VideoWriterApi& fake_writer() {
  static const encoder::VideoWriterApi api{
      .create = [](const char* path, int, int, int, const char*) -> VideoEncoder* {
        auto& s = writer_script();
        std::lock_guard lock(s.mutex);
        ++s.creates;
        if (s.fail_create) return nullptr;
        std::ofstream(path, std::ios::binary) << s.file_content;
        return reinterpret_cast<VideoEncoder*>(std::uintptr_t{0x10});
      },
      .create_with_bitrate = [](const char*, int, int, int, std::int64_t, const char*) -> VideoEncoder* { return nullptr; },
      .add_audio_track = [](VideoEncoder*, int, int) { return 0; },
      .add_audio_samples = [](VideoEncoder*, const float*, int, std::int64_t) { return 0; },
      .add_frame = [](VideoEncoder*, const std::uint8_t*, int, int, std::int64_t) { return 0; },
      .append_video_sample = [](VideoEncoder*, FwSampleBuffer*, std::int64_t timestamp_ms) {
        auto& s = writer_script();
        std::lock_guard lock(s.mutex);
        const int answer = s.append ? s.append(s.timestamps.size()) : 1;
        if (answer == 1) s.timestamps.push_back(timestamp_ms);
        return answer;
      },
      .add_window_frame = [](VideoEncoder*, FwWindowRef, int, int, std::int64_t, double*, double*, double*, double*,
                             double*) { return 0; },
      .finish = [](VideoEncoder*) {
        std::function<void()> hook;
        {
          auto& s = writer_script();
          std::lock_guard lock(s.mutex);
          ++s.finishes;
          hook = s.on_finish;
        }
        if (hook) hook();
        return 1;
      },
      .copy_error = [](VideoEncoder*, char*, int) { return 0; },
      .use_offline_form = [](VideoEncoder*) { return 1; },
      .destroy = [](VideoEncoder*) {
        auto& s = writer_script();
        std::lock_guard lock(s.mutex);
        ++s.destroys;
      },
      .cache_invalidate = [] {},
  };
  return api;
}

// Polls `done` every millisecond for at most `limit`.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace fw::editor_window_capture::testing
