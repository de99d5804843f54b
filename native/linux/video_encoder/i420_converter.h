// BGRX frames (BGRA bytes, the fourth byte ignored) into YUV 4:2:0 planes: BT.709 matrix, limited
// range (Y 16–235, Cb and Cr 16–240), each chroma sample the mean of its 2 × 2 block of pixels.
// The writer's converter for frames of the encoder's own size; its rows are spread over slice threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace fw::native {

struct I420Planes {
  std::uint8_t* y = nullptr;
  int y_stride = 0;  // bytes per row
  std::uint8_t* u = nullptr;
  int u_stride = 0;
  std::uint8_t* v = nullptr;
  int v_stride = 0;
};

// Converts rows [row_begin, row_end) of a width × (row_end − row_begin) BGRX image whose row 0 is
// `source` (rows `stride` bytes apart). Width and both rows even. Any thread.
void convert_bgrx_rows(const std::uint8_t* source, int stride, int width, int row_begin, int row_end,
                       const I420Planes& out);

// One frame at a time, its rows split into up to `threads` slices: the caller converts the first,
// threads of its own (started once, named "fw-yuv"; fewer when the system gives no more) the others.
// Not thread-safe: one caller.
class I420Converter {
 public:
  explicit I420Converter(int threads);
  ~I420Converter();
  I420Converter(const I420Converter&) = delete;
  I420Converter& operator=(const I420Converter&) = delete;

  // Converts the top-left (width & ~1) × (height & ~1) pixels; returns when every slice is done.
  void convert(const std::uint8_t* source, int stride, int width, int height, const I420Planes& out);

 private:
  struct Job {
    const std::uint8_t* source = nullptr;
    int stride = 0, width = 0, height = 0, slices = 1;
    I420Planes out;
  };
  void work(int slice);
  void run_slice(const Job& job, int slice) const;

  std::mutex mutex_;
  std::condition_variable wake_;  // a new job or the end, for the slice threads
  std::condition_variable done_;  // the last slice thread finished, for the caller
  Job job_;
  std::uint64_t generation_ = 0;  // bumped per job
  int pending_ = 0;               // slice threads still converting the current job
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace fw::native
