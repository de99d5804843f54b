// The render window's frames as its capture stream delivers them (the single-window stream of the
// native capture layer, scaled to the size asked for): a fresh frame, the stream's frame counter and
// the first frame after a counter. The engine holds one for the process; tests use a fake. Every
// member is called from the render task's thread; each blocks for at most its time-out.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "sck.h"

namespace fw::exports {

using StreamFrame = std::expected<std::vector<std::uint8_t>, std::string>;

class RenderStreamCapture {
 public:
  virtual ~RenderStreamCapture() = default;
  // `snapshot_stream_bgra`: width × height BGRA bytes (starting the window's stream when needed).
  // `buffer` is filled when its size is right (a recycled one), else a new one is made.
  virtual StreamFrame snapshot(FwWindowRef window, std::uint32_t width, std::uint32_t height,
                               std::uint32_t timeout_ms, std::vector<std::uint8_t> buffer) = 0;
  // `sck_get_frame_counter`: frames the window's stream delivered so far; 0 without a stream.
  virtual std::uint64_t frame_counter(FwWindowRef window) = 0;
  // `snapshot_stream_after_counter`: the first frame newer than `counter` (32 ms at most).
  virtual StreamFrame snapshot_after(FwWindowRef window, std::uint64_t counter, std::uint32_t width,
                                     std::uint32_t height, std::vector<std::uint8_t> buffer) = 0;
};

// The native layer's stream (sck_*). Lives for the process.
RenderStreamCapture& native_render_stream_capture();

}  // namespace fw::exports
