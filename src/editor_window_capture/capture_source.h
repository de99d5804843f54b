// The window capture stream as the recording threads see it: the native snapshot functions behind
// one interface (the real one calls the `sck_` group; tests script their own), a move-only owner of
// one sample reference, and the snapshot step with its error texts. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "sck.h"

namespace fw::editor_window_capture {

class CaptureSource {
 public:
  virtual ~CaptureSource() = default;
  // `sck_stream_snapshot_unique_sample`.
  virtual std::int32_t snapshot_unique_sample(FwWindowRef window, std::uint64_t after_counter, std::int32_t width,
                                              std::int32_t height, std::int32_t timeout_ms, FwSampleBuffer** sample,
                                              std::uint64_t* counter, std::int32_t* status) = 0;
  virtual void retain(FwSampleBuffer* sample) = 0;
  virtual void release(FwSampleBuffer* sample) = 0;
  // `sck_teardown_stream`.
  virtual void teardown(FwWindowRef window) = 0;
};

// The `sck_` functions of the native layer.
CaptureSource& native_capture_source();

// One reference of a sample, released when the owner goes. Empty for a skip.
class SampleHold {
 public:
  SampleHold() = default;
  // Takes over one reference that the caller owns.
  SampleHold(CaptureSource& source, FwSampleBuffer* sample) : source_(&source), sample_(sample) {}
  SampleHold(SampleHold&& other) noexcept
      : source_(other.source_), sample_(std::exchange(other.sample_, nullptr)) {}
  SampleHold& operator=(SampleHold&& other) noexcept {
    if (this != &other) {
      reset();
      source_ = other.source_;
      sample_ = std::exchange(other.sample_, nullptr);
    }
    return *this;
  }
  SampleHold(const SampleHold&) = delete;
  SampleHold& operator=(const SampleHold&) = delete;
  ~SampleHold() { reset(); }

  // A second owner: one more reference.
  SampleHold share() const {
    if (sample_) source_->retain(sample_);
    return SampleHold(*source_, sample_);
  }
  void reset() {
    if (sample_) source_->release(std::exchange(sample_, nullptr));
  }
  FwSampleBuffer* get() const { return sample_; }
  explicit operator bool() const { return sample_ != nullptr; }

 private:
  CaptureSource* source_ = nullptr;
  FwSampleBuffer* sample_ = nullptr;
};

// Native snapshot statuses: 0 "Complete", 1 "Idle" (with pixels), 2 "Blank", 3 "Suspended",
// 4 "Stopped" (without).
std::string_view status_name(std::int32_t status);
inline bool has_pixels(std::int32_t status) { return status == 0 || status == 1; }

struct StreamSnapshot {
  std::uint64_t counter = 0;
  SampleHold sample;  // present for statuses 0 and 1
  std::int32_t status = 0;
};

// One native snapshot of a sample newer than `after_counter`, waiting at most `wait_ms`.
std::expected<StreamSnapshot, std::string> snapshot(CaptureSource& source, FwWindowRef window,
                                                    std::uint64_t after_counter, std::uint32_t width,
                                                    std::uint32_t height, std::int32_t wait_ms);

// The monotonic clock of the recording threads; tests drive their own.
struct Clock {
  std::function<std::chrono::steady_clock::time_point()> now;
  // Returns at `deadline` or later (an interrupted sleep resumes).
  std::function<void(std::chrono::steady_clock::time_point)> sleep_until;
};
const Clock& system_clock();

}  // namespace fw::editor_window_capture
