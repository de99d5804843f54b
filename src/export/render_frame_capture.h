// `render_frame_capture`: one attempt at one output frame of a video export. It asks the render page
// for the frame's source frame (unless the previous step already did), waits for the page's ready
// signal, captures the window from its stream, accepts only a capture whose readiness band names
// that source frame, asks the page for the next frame and hands the picture to the encoder with a
// one-shot reply. Runs on the render task's thread; waits through the window host's clock.
#pragma once

#include <cstdint>
#include <memory>
#include <expected>
#include <string>

#include "encoder/encoder_command.h"
#include "export/render_stream_capture.h"
#include "export/render_window.h"

namespace fw::exports {

// t(i): i ÷ fps × 1000 ms, truncated (a rate of 0 counts as 1). The frame's time in the file.
std::int64_t render_output_time_ms(std::uint64_t index, std::uint32_t fps);

// What one step reads: the job's geometry and rates, the window and the engine's flags.
struct FrameCaptureStep {
  std::uint64_t index = 0;        // i, the output frame
  std::uint64_t frame_count = 0;  // N
  std::uint32_t fps = 0, source_fps = 0;
  std::uint64_t source_start = 0, source_count = 0;       // S, C
  std::uint32_t width = 0, height = 0, probe_rows = 0;   // W, H, P: encoded pixels
  std::uint64_t session = 0;
  RenderWindow window;
  bool dispatched = false;    // the page was already asked for s(i)
  bool fresh_window = false;  // the first frame in a newly built window
  bool debug = false;
  // A parallel window's own segment encoder (none: the export's encoder slot), and the output time
  // (ms) of its segment's first frame, which its timestamps start from.
  const encoder::EncoderCommandSender* sender = nullptr;
  std::int64_t time_origin_ms = 0;
  // Buffers the window's captures are taken into and the encoder gives back (none: fresh ones).
  std::shared_ptr<encoder::FrameRecycler> recycler;
};

// The step's timings (ms) and what it leaves to the engine.
struct FrameTimings {
  double eval = 0, render_wait = 0, snapshot = 0, enc_dispatch = 0, frame_total = 0;
};
struct CapturedFrame {
  FrameTimings timings;
  encoder::OneShotReceiver<encoder::Ack> reply;  // the encoder's answer for this frame
  bool next_dispatched = false;                  // the page was asked for s(i + 1)
};

struct FrameCaptureContext {
  const RenderWindowContext* windows = nullptr;  // its host and lock checks
  RenderStreamCapture* capture = nullptr;
};

// Errors: "Render cancelled" and "Render superseded" (the window blanked and destroyed), "Render
// paused: screen is locked", "Timeout waiting for <label>", "Failed to set render frame <i>: <e>",
// "Failed to warm render frame 0 pass <n>: <e>", "Failed to get NSWindow: <e>", "Frame <i> snapshot
// failed: <e>", "Failed to pre-dispatch frame <i+1>: <e>", "Encoder not initialized", "Failed to send
// frame to encoder". A failed step hands nothing to the encoder.
std::expected<CapturedFrame, std::string> render_frame_capture(const FrameCaptureContext& context,
                                                               const FrameCaptureStep& step);

}  // namespace fw::exports
