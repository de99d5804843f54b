/*
 * Stores the look of the current export in one slot behind a mutex and turns such a record into an
 * ordered JSON object. Setting replaces the record and reading copies it out, so no caller holds a
 * reference into the slot. The conversion works on the record it is given and takes no lock.
 */
#include "export/render_params.h"

#include <mutex>

namespace fw::exports {
namespace {

struct ParamsSlot {
  std::mutex mutex;
  std::optional<RenderParams> params;  // guarded by mutex
};

ParamsSlot& slot() {
  // Never freed, so a thread still running while statics are destroyed finds a live mutex.
  static ParamsSlot* shared = new ParamsSlot();  // lives for the whole process
  return *shared;
}

template <class T>
void put_optional(json::OrderedValue& out, const char* key, const std::optional<T>& value) {
  // An empty text or a padding of 0 still writes its key; only an absent value leaves it out.
  if (value) out[key] = *value;
}

}  // namespace

void set_render_params(RenderParams params) {
  std::lock_guard lock(slot().mutex);
  slot().params = std::move(params);
}

std::optional<RenderParams> render_params() {
  std::lock_guard lock(slot().mutex);
  return slot().params;
}

void clear_render_params() {
  std::lock_guard lock(slot().mutex);
  slot().params.reset();
}

json::OrderedValue render_params_json(const RenderParams& p) {
  json::OrderedValue out = json::OrderedValue::object();
  out["overlays_json"] = p.overlays_json;
  out["background_color"] = p.background_color;
  out["background_image"] = p.background_image;
  out["source_width"] = p.source_width;
  out["source_height"] = p.source_height;
  put_optional(out, "mockup3d_json", p.mockup3d_json);
  put_optional(out, "cursor_data_json", p.cursor_data_json);
  put_optional(out, "cursor_settings_json", p.cursor_settings_json);
  put_optional(out, "canvas_padding", p.canvas_padding);
  put_optional(out, "editor_settings_json", p.editor_settings_json);
  put_optional(out, "source_areas_json", p.source_areas_json);
  put_optional(out, "bundle_path", p.bundle_path);
  return out;
}

}  // namespace fw::exports
