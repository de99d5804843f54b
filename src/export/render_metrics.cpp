/*
 * Holds the latest export metrics and the latest performance report for the whole process, and
 * turns metrics into JSON. The two live in separate slots with separate mutexes, so setting or
 * clearing one leaves the other as it was. A new value replaces the previous one; after a clear,
 * reading gives none until the next set.
 */
#include "export/render_metrics.h"

#include <cmath>
#include <mutex>

namespace fw::exports {
namespace {

// Values go in by move and come out as copies made under the lock, so a reader holds nothing that
// a later `set` or `clear` could change.
template <class T>
struct Slot {
  std::mutex mutex;
  std::optional<T> value;  // guarded by mutex

  void set(T v) {
    std::lock_guard lock(mutex);
    value = std::move(v);
  }
  std::optional<T> get() {
    std::lock_guard lock(mutex);
    return value;
  }
  void clear() {
    std::lock_guard lock(mutex);
    value.reset();
  }
};

Slot<NativeRenderMetrics>& metrics_slot() {
  static auto* shared = new Slot<NativeRenderMetrics>();  // lives for the whole process
  return *shared;
}

Slot<json::Value>& report_slot() {
  // Initialisation of a function-local static is thread-safe, so the first calls may come from
  // several threads at once.
  static auto* shared = new Slot<json::Value>();
  return *shared;
}

// JSON has no notation for NaN or infinity, so such a timing is written as null and its key stays
// present.
json::OrderedValue finite_or_null(double value) {
  return std::isfinite(value) ? json::OrderedValue(value) : json::OrderedValue(nullptr);
}

}  // namespace

void set_last_native_render_metrics(NativeRenderMetrics metrics) { metrics_slot().set(std::move(metrics)); }
std::optional<NativeRenderMetrics> last_native_render_metrics() { return metrics_slot().get(); }
void clear_last_native_render_metrics() { metrics_slot().clear(); }

json::OrderedValue native_render_metrics_json(const NativeRenderMetrics& m) {
  json::OrderedValue out = json::OrderedValue::object();
  out["session"] = m.session;
  out["rendererVariant"] = m.renderer_variant;
  out["width"] = m.width;
  out["height"] = m.height;
  out["frames"] = m.frames;
  out["fps"] = m.fps;
  // Fields up to this one are written as they are; the timings that follow go through
  // `finite_or_null`.
  out["samples"] = m.samples;
  out["elapsedMs"] = finite_or_null(m.elapsed_ms);
  out["encoderFinishMs"] = finite_or_null(m.encoder_finish_ms);
  out["evalMsPerFrame"] = finite_or_null(m.eval_ms_per_frame);
  out["renderWaitMsPerFrame"] = finite_or_null(m.render_wait_ms_per_frame);
  out["snapshotMsPerFrame"] = finite_or_null(m.snapshot_ms_per_frame);
  out["encodeDispatchMsPerFrame"] = finite_or_null(m.encode_dispatch_ms_per_frame);
  out["frameTotalMsPerFrame"] = finite_or_null(m.frame_total_ms_per_frame);
  // Without per-window entries the "windows" key is left out altogether, so a reader must not
  // expect an empty array.
  if (!m.windows.empty()) {
    json::OrderedValue windows = json::OrderedValue::array();
    for (const NativeRenderMetrics::Window& w : m.windows) {
      json::OrderedValue entry = json::OrderedValue::object();
      entry["workerId"] = w.worker_id;
      entry["firstFrame"] = w.first_frame;
      entry["lastFrame"] = w.last_frame;
      entry["samples"] = w.samples;
      entry["setMs"] = finite_or_null(w.set_ms);
      entry["readyMs"] = finite_or_null(w.ready_ms);
      entry["captureMs"] = finite_or_null(w.capture_ms);
      entry["encodeMs"] = finite_or_null(w.encode_ms);
      entry["encoderFinishMs"] = finite_or_null(w.encoder_finish_ms);
      windows.push_back(std::move(entry));
    }
    out["windows"] = std::move(windows);
  }
  return out;
}

void record_render_perf_report(json::Value report) { report_slot().set(std::move(report)); }
std::optional<json::Value> last_render_perf_report() { return report_slot().get(); }
void clear_last_render_perf_report() { report_slot().clear(); }

}  // namespace fw::exports
