// What the last browser render measured (`NativeRenderMetrics`, written by the render engine when a
// render completes) and the performance report a render page measured on its side (any JSON value).
// Each is one process-wide slot behind its own mutex; any thread. An export's start clears both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace fw::exports {

struct NativeRenderMetrics {
  std::uint64_t session = 0;
  std::string renderer_variant;
  std::uint32_t width = 0, height = 0;  // pixels
  std::uint32_t frames = 0;
  std::uint32_t fps = 0;
  std::uint32_t samples = 0;
  double elapsed_ms = 0;         // the whole render
  double encoder_finish_ms = 0;  // finishing the writer
  // Averages per frame, in ms.
  double eval_ms_per_frame = 0;
  double render_wait_ms_per_frame = 0;
  double snapshot_ms_per_frame = 0;
  double encode_dispatch_ms_per_frame = 0;
  double frame_total_ms_per_frame = 0;
  // A parallel export's segments, each with the window that rendered it, its frames and its own
  // per-frame stage averages (ms):
  // set (eval), ready (renderWait), capture (snapshot), encode (encDispatch).
  struct Window {
    std::uint32_t worker_id = 0;
    std::uint64_t first_frame = 0, last_frame = 0;  // output frames, inclusive
    std::uint32_t samples = 0;
    double set_ms = 0, ready_ms = 0, capture_ms = 0, encode_ms = 0, encoder_finish_ms = 0;
  };
  std::vector<Window> windows;
};

void set_last_native_render_metrics(NativeRenderMetrics metrics);
std::optional<NativeRenderMetrics> last_native_render_metrics();
void clear_last_native_render_metrics();
// The 14 camelCase keys in field order, then "windows" for a parallel export; a non-finite float is null.
json::OrderedValue native_render_metrics_json(const NativeRenderMetrics& metrics);

// The report as received (null included), or none.
void record_render_perf_report(json::Value report);
std::optional<json::Value> last_render_perf_report();
void clear_last_render_perf_report();

}  // namespace fw::exports
