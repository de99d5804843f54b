#include "video_encoder/i420_converter.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <system_error>

namespace fw::native {

namespace {

// BT.709 (Kr 0.2126, Kb 0.0722), limited range: Y = 16 + 219/255 · (Kr R + Kg G + Kb B),
// Cb = 128 + 224/255 · (B − Y′) / (2 (1 − Kb)), Cr = 128 + 224/255 · (R − Y′) / (2 (1 − Kr)).
constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1.0 - kKr - kKb;
constexpr double kLumaScale = 219.0 / 255.0, kChromaScale = 224.0 / 255.0;

constexpr int fixed16(double c) { return static_cast<int>(c * 65536.0 + (c < 0 ? -0.5 : 0.5)); }

// Luma weights in 1/65536, summing exactly to the scale so that greys land exactly.
constexpr int kYR = fixed16(kKr * kLumaScale);
constexpr int kYB = fixed16(kKb * kLumaScale);
constexpr int kYG = fixed16(kLumaScale) - kYR - kYB;
constexpr int kYOffset = (16 << 16) + (1 << 15);  // with rounding

// Chroma weights in 1/65536 of one pixel, applied to the sum of four; each row sums to zero so that
// greys land on 128.
constexpr int kUR = fixed16(-kKr / (2 * (1 - kKb)) * kChromaScale);
constexpr int kUB = fixed16(0.5 * kChromaScale);
constexpr int kUG = -kUR - kUB;
constexpr int kVR = kUB;
constexpr int kVB = fixed16(-kKb / (2 * (1 - kKr)) * kChromaScale);
constexpr int kVG = -kVR - kVB;
constexpr int kCOffset = (128 << 18) + (1 << 17);  // the sum of four is 4× a pixel: 2 more bits
static_assert(kKg > 0);

inline std::uint32_t pixel(const std::uint8_t* row, int x) {
  std::uint32_t p;
  std::memcpy(&p, row + static_cast<std::ptrdiff_t>(x) * 4, sizeof p);
  return p;  // little-endian: B in bits 0–7, G 8–15, R 16–23
}

__attribute__((target_clones("avx2", "default"))) void luma_row(const std::uint8_t* row, int width,
                                                                 std::uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t p = pixel(row, x);
    const int b = static_cast<int>(p & 0xff), g = static_cast<int>((p >> 8) & 0xff),
              r = static_cast<int>((p >> 16) & 0xff);
    out[x] = static_cast<std::uint8_t>((kYR * r + kYG * g + kYB * b + kYOffset) >> 16);
  }
}

__attribute__((target_clones("avx2", "default"))) void chroma_row(const std::uint8_t* top, const std::uint8_t* bottom,
                                                                   int half_width, std::uint8_t* u, std::uint8_t* v) {
  for (int i = 0; i < half_width; ++i) {
    const std::uint32_t a = pixel(top, 2 * i), b = pixel(top, 2 * i + 1);
    const std::uint32_t c = pixel(bottom, 2 * i), d = pixel(bottom, 2 * i + 1);
    // R and B of four pixels summed side by side in 16-bit halves (at most 1020 each).
    const std::uint32_t rb = (a & 0xff00ffu) + (b & 0xff00ffu) + (c & 0xff00ffu) + (d & 0xff00ffu);
    const int sg = static_cast<int>(((a >> 8) & 0xff) + ((b >> 8) & 0xff) + ((c >> 8) & 0xff) + ((d >> 8) & 0xff));
    const int sb = static_cast<int>(rb & 0xffff), sr = static_cast<int>(rb >> 16);
    u[i] = static_cast<std::uint8_t>((kUR * sr + kUG * sg + kUB * sb + kCOffset) >> 18);
    v[i] = static_cast<std::uint8_t>((kVR * sr + kVG * sg + kVB * sb + kCOffset) >> 18);
  }
}

// Slices no shorter than this many row pairs: below it a thread's wake-up costs more than it saves.
constexpr int kMinSlicePairs = 64;

}  // namespace

void convert_bgrx_rows(const std::uint8_t* source, int stride, int width, int row_begin, int row_end,
                       const I420Planes& out) {
  for (int row = row_begin; row + 1 < row_end; row += 2) {
    const std::uint8_t* top = source + static_cast<std::ptrdiff_t>(row) * stride;
    const std::uint8_t* bottom = top + stride;
    luma_row(top, width, out.y + static_cast<std::ptrdiff_t>(row) * out.y_stride);
    luma_row(bottom, width, out.y + static_cast<std::ptrdiff_t>(row + 1) * out.y_stride);
    chroma_row(top, bottom, width / 2, out.u + static_cast<std::ptrdiff_t>(row / 2) * out.u_stride,
               out.v + static_cast<std::ptrdiff_t>(row / 2) * out.v_stride);
  }
}

I420Converter::I420Converter(int threads) {
  for (int slice = 1; slice < std::max(threads, 1); ++slice) {
    try {
      threads_.emplace_back([this, slice] {
        pthread_setname_np(pthread_self(), "fw-yuv");  // a naming failure is harmless
        work(slice);
      });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: fewer slices
    }
  }
}

I420Converter::~I420Converter() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void I420Converter::run_slice(const Job& job, int slice) const {
  const int pairs = job.height / 2;
  const int begin = pairs * slice / job.slices, end = pairs * (slice + 1) / job.slices;
  convert_bgrx_rows(job.source, job.stride, job.width, 2 * begin, 2 * end, job.out);
}

void I420Converter::work(int slice) {
  std::uint64_t seen = 0;
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return ending_ || generation_ != seen; });
      if (ending_) return;
      seen = generation_;
      job = job_;
    }
    if (slice < job.slices) run_slice(job, slice);
    bool last = false;
    {
      std::lock_guard lock(mutex_);
      last = --pending_ == 0;
    }
    if (last) done_.notify_one();
  }
}

void I420Converter::convert(const std::uint8_t* source, int stride, int width, int height, const I420Planes& out) {
  Job job{source, stride, width & ~1, height & ~1, 1, out};
  const int pairs = job.height / 2;
  job.slices = std::clamp(pairs / kMinSlicePairs, 1, static_cast<int>(threads_.size()) + 1);
  if (job.slices == 1) {
    run_slice(job, 0);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    job_ = job;
    ++generation_;
    pending_ = static_cast<int>(threads_.size());
  }
  wake_.notify_all();
  run_slice(job, 0);
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return pending_ == 0; });
}

}  // namespace fw::native
