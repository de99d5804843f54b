/*
 * Manages frames of 4 bytes per pixel whose reference count lives in the buffer itself. A new
 * buffer starts with one reference, owned by the SampleRef that allocate returns, and the holder
 * that drops the last one deletes it. SamplePool keeps references of its own to reuse buffers, and
 * the C functions pass the same references across as raw pointers.
 */
#include "sck/sample_buffer.h"

#include <cstring>
#include <new>

namespace fw::native {

SampleRef SampleRef::retain(FwSampleBuffer* sample) {
  // Relaxed order is enough because the caller already holds a reference that keeps the buffer
  // alive.
  if (sample) sample->references.fetch_add(1, std::memory_order_relaxed);
  return SampleRef(sample);
}

SampleRef SampleRef::allocate(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return {};
  auto* sample = new (std::nothrow) FwSampleBuffer;
  if (!sample) return {};
  // Widening before the multiplication keeps large sizes from overflowing 32 bits.
  const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  sample->pixels.reset(new (std::nothrow) uint8_t[size]);
  if (!sample->pixels) {
    delete sample;
    return {};
  }
  sample->width = width;
  sample->height = height;
  sample->stride = width * 4;
  return SampleRef(sample);
}

void SampleRef::reset() {
  // fetch_sub returns the count before the subtraction, so 1 means this was the last holder.
  if (sample_ && sample_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete sample_;
  sample_ = nullptr;
}

// Takes no lock, so calls on one pool must not overlap. A reused frame still has its old pixels.
SampleRef SamplePool::acquire(int32_t width, int32_t height) {
  std::erase_if(kept_, [&](const SampleRef& kept) { return kept->width != width || kept->height != height; });
  for (const SampleRef& kept : kept_) {
    // Only the pool holds it: no other thread can reach it any more.
    if (kept->references.load(std::memory_order_acquire) == 1) return kept;
  }
  SampleRef fresh = SampleRef::allocate(width, height);
  if (fresh && kept_.size() < capacity_) kept_.push_back(fresh);
  return fresh;
}

}  // namespace fw::native

using fw::native::SampleRef;

extern "C" {

// release() gives up the pointer without lowering the count, so the added reference passes to the
// caller.
void sck_retain_sample_buffer(FwSampleBuffer* sample) { SampleRef::retain(sample).release(); }

void sck_release_sample_buffer(FwSampleBuffer* sample) { SampleRef::adopt(sample).reset(); }

FwSampleBuffer* sck_sample_buffer_create_bgra(int32_t width, int32_t height, const uint8_t* src,
                                              int32_t src_stride) {
  // The width limit is tested first so that width * 4 cannot overflow in the stride comparison.
  if (!src || width <= 0 || height <= 0 || width > INT32_MAX / 4 || src_stride < width * 4) return nullptr;
  auto frame = SampleRef::allocate(width, height);
  if (!frame) return nullptr;
  // Copied row by row because source rows may be padded while the frame's are packed.
  for (int32_t row = 0; row < height; ++row)
    std::memcpy(frame->pixels.get() + static_cast<std::size_t>(row) * frame->stride,
                src + static_cast<std::size_t>(row) * src_stride, static_cast<std::size_t>(width) * 4);
  return frame.release();
}

int32_t sck_sample_buffer_width(const FwSampleBuffer* sample) { return sample ? sample->width : 0; }
int32_t sck_sample_buffer_height(const FwSampleBuffer* sample) { return sample ? sample->height : 0; }
int32_t sck_sample_buffer_stride(const FwSampleBuffer* sample) { return sample ? sample->stride : 0; }
// The pointer is borrowed and is valid only while the caller holds a reference to the sample.
const uint8_t* sck_sample_buffer_bytes(const FwSampleBuffer* sample) {
  return sample ? sample->pixels.get() : nullptr;
}

}
