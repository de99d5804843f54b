// `render_window_engine`: the body of a video export. It builds the render window, steps it through
// every output frame (one frame in flight at the encoder while the next one paints), retries a failed
// frame in a fresh window, pauses while the screen is locked, and at the end lets the page report,
// closes the window, waits for the page's audio, finishes the encoder and stores the render's metrics.
// Runs once per export on the render task's blocking-pool thread; waits through the host's clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "export/render_engine_settings.h"
#include "export/render_stream_capture.h"
#include "export/render_window.h"
#include "export/video_export.h"

namespace fw::exports {

// What the engine reads of its surroundings; the render task fills it from the process, tests with fakes.
struct RenderEngineContext {
  RenderWindowContext windows;
  RenderStreamCapture* capture = nullptr;  // outlives the call
  EnvironmentLookup environment;
  // " Available disk space in <Videos folder> is <x.x> GB." or empty when it cannot be told.
  std::function<std::string()> disk_space_suffix;
  // `framewell_begin_export_activity` / `framewell_end_export_activity`; either may be empty.
  std::function<void*()> begin_export_activity;
  std::function<void(void*)> end_export_activity;
  // The longest wait for one encoder reply (a frame or the finish) before it counts as closed.
  std::chrono::milliseconds encoder_reply_limit{60000};
  // Starts a parallel window's segment encoder thread, detached (as the export's start does).
  std::function<void(encoder::RenderEncoderSettings settings, encoder::EncoderCommandReceiver commands)> launch_encoder;
  // Joins the segments, in order, into `output` without re-encoding (their timestamps moved by
  // `offsets_ms`); empty: the native join.
  std::function<std::expected<void, std::string>(const std::vector<std::string>& segments,
                                                 const std::vector<std::int64_t>& offsets_ms, const std::string& output)>
      join_segments;
  // Tears down every cached window capture stream once all parallel windows are done (their segment
  // encoders leave the streams of the windows still rendering alone); empty: the native cache's.
  std::function<void()> release_capture_streams;
};

// A parallel window's output frames [begin, end).
struct RenderSegment {
  std::uint64_t begin = 0, end = 0;
};
// The frames split over at most `windows` windows in shares that differ by one frame at most, each
// at least `fps` frames long (fewer windows when the frames do not fill them).
std::vector<RenderSegment> split_render_segments(std::uint64_t frames, std::uint32_t windows, std::uint32_t fps);

// The audio wait's bound: max(30000, N ÷ fps × 2000) ms, a rate of 0 counting as 1.
std::uint64_t render_audio_wait_limit_ms(std::uint64_t frames, std::uint32_t fps);

// The disk suffix from the Videos folder and its free bytes: " Available disk space in <dir> is
// <x.x> GB." (bytes ÷ 2^30).
std::string disk_space_suffix_text(const std::string& folder, std::uint64_t available);

// Success once the progress says "complete". Errors: "Render cancelled", "Render superseded",
// "Encoder not initialized", "Failed to send finish command to encoder", "Failed to receive response
// from encoder", the encoder's finish error, "Frame <F> failed after <r> retry attempt(s): <e><disk>",
// and the window's own creation and closing errors. Every way out but success ends the encoder
// thread: a cancel finishes the file with the frames so far, anything else removes it.
std::expected<void, std::string> render_window_engine(const BrowserRenderJob& job, const RenderEngineContext& context);

}  // namespace fw::exports
