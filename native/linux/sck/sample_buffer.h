// The reference-counted BGRA frame behind `FwSampleBuffer`, and `SampleRef`, its owning handle.
// Safe on any thread: the count is atomic and the pixels never change after the frame is filled.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "sck.h"

// Frees a frame's pixels: delete[], unless the frame's maker gave its own release (shared memory).
struct FwPixelRelease {
  void (*release)(uint8_t*) = nullptr;
  void operator()(uint8_t* pixels) const {
    if (release) release(pixels);
    else delete[] pixels;
  }
};

struct FwSampleBuffer {
  std::atomic<int32_t> references{1};
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;  // bytes per row, at least width × 4
  std::unique_ptr<uint8_t[], FwPixelRelease> pixels;
};

namespace fw::native {

// Owns one reference of a frame (or none).
class SampleRef {
 public:
  SampleRef() = default;
  // Takes over the reference the caller holds.
  static SampleRef adopt(FwSampleBuffer* sample) { return SampleRef(sample); }
  // Adds a reference of its own.
  static SampleRef retain(FwSampleBuffer* sample);
  // A new frame of width × height with a packed stride; its pixels are uninitialised.
  static SampleRef allocate(int32_t width, int32_t height);

  SampleRef(const SampleRef& other) : SampleRef(retain(other.sample_)) {}
  SampleRef(SampleRef&& other) noexcept : sample_(std::exchange(other.sample_, nullptr)) {}
  SampleRef& operator=(SampleRef other) noexcept {
    std::swap(sample_, other.sample_);
    return *this;
  }
  ~SampleRef() { reset(); }

  void reset();
  // Hands the reference to the caller.
  FwSampleBuffer* release() { return std::exchange(sample_, nullptr); }
  FwSampleBuffer* get() const { return sample_; }
  FwSampleBuffer* operator->() const { return sample_; }
  FwSampleBuffer& operator*() const { return *sample_; }
  explicit operator bool() const { return sample_ != nullptr; }

 private:
  explicit SampleRef(FwSampleBuffer* sample) : sample_(sample) {}
  FwSampleBuffer* sample_ = nullptr;
};

// Frames one producer fills again once nobody else holds them, so that a stream's frames cycle
// through a few buffers instead of fresh pages for every frame. At most `capacity` are kept; past
// that, frames are made unpooled. One producer thread; the frames go anywhere.
class SamplePool {
 public:
  explicit SamplePool(std::size_t capacity) : capacity_(capacity) {}
  // A width × height frame (packed stride, pixels unspecified) that only the caller holds.
  SampleRef acquire(int32_t width, int32_t height);

 private:
  std::size_t capacity_;
  std::vector<SampleRef> kept_;
};

}  // namespace fw::native
