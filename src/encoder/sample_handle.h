// The owner of one reference to a capture sample (`FwSampleBuffer` of the native layer). Move-only;
// dropping it releases the reference. Any thread.
#pragma once

#include <utility>

#include "sck.h"

namespace fw::encoder {

class SampleHandle {
 public:
  SampleHandle() = default;
  // Takes over the reference the caller holds.
  static SampleHandle adopt(FwSampleBuffer* sample) { return SampleHandle(sample); }
  // Adds a reference of its own.
  static SampleHandle retain(FwSampleBuffer* sample) {
    if (sample) sck_retain_sample_buffer(sample);
    return SampleHandle(sample);
  }

  SampleHandle(SampleHandle&& other) noexcept : sample_(std::exchange(other.sample_, nullptr)) {}
  SampleHandle& operator=(SampleHandle&& other) noexcept {
    if (this != &other) {
      reset();
      sample_ = std::exchange(other.sample_, nullptr);
    }
    return *this;
  }
  SampleHandle(const SampleHandle&) = delete;
  SampleHandle& operator=(const SampleHandle&) = delete;
  ~SampleHandle() { reset(); }

  void reset() {
    if (sample_) sck_release_sample_buffer(std::exchange(sample_, nullptr));
  }
  FwSampleBuffer* get() const { return sample_; }
  explicit operator bool() const { return sample_ != nullptr; }
  int width() const { return sck_sample_buffer_width(sample_); }
  int height() const { return sck_sample_buffer_height(sample_); }
  int stride() const { return sck_sample_buffer_stride(sample_); }

 private:
  explicit SampleHandle(FwSampleBuffer* sample) : sample_(sample) {}
  FwSampleBuffer* sample_ = nullptr;
};

}  // namespace fw::encoder
