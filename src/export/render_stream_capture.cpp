/*
 * Connects the capture interface to the native stream functions, handing each snapshot helper the
 * sck function it works with. The class has no fields, so one object serves the whole process.
 */
#include "export/render_stream_capture.h"

#include "export/stream_snapshot.h"

#include <utility>

namespace fw::exports {
namespace {

class NativeStreamCapture final : public RenderStreamCapture {
 public:
  StreamFrame snapshot(FwWindowRef window, std::uint32_t width, std::uint32_t height, std::uint32_t timeout_ms,
                       std::vector<std::uint8_t> buffer) override {
    // The buffer is moved on, so a recycled allocation is passed along without copying its pixels.
    return snapshot_stream_bgra(window, width, height, timeout_ms, &sck_stream_snapshot_to_bgra, std::move(buffer));
  }
  std::uint64_t frame_counter(FwWindowRef window) override { return sck_get_frame_counter(window); }
  // `counter` must come from frame_counter for the same window.
  StreamFrame snapshot_after(FwWindowRef window, std::uint64_t counter, std::uint32_t width, std::uint32_t height,
                             std::vector<std::uint8_t> buffer) override {
    return snapshot_stream_after_counter(window, counter, width, height, &sck_snapshot_after_counter,
                                         std::move(buffer));
  }
};

}  // namespace

RenderStreamCapture& native_render_stream_capture() {
  static auto* capture = new NativeStreamCapture();  // lives for the whole process
  return *capture;
}

}  // namespace fw::exports
