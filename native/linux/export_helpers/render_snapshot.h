// The body of `webview_snapshot_bgra` over its two picture sources, which the export function fills
// with the window capture and the web-view snapshot: the capture first; when it fails the fallback
// line is logged and the web view's snapshot is taken.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "export_helpers/web_view_snapshot.h"
#include "sck.h"
#include "sck/sample_buffer.h"

namespace fw::native {

struct SnapshotSources {
  // The window's pixels for a width × height buffer, or why not.
  std::function<std::expected<SampleRef, std::string>(FwWindowRef window, int width, int height)> capture;
  std::function<std::expected<SurfaceRef, std::string>(FwWindowRef window)> web_view;
};

// `webview_snapshot_bgra` with the given sources (same arguments and answer).
int32_t snapshot_bgra_from(const SnapshotSources& sources, FwWindowRef window, int32_t width, int32_t height,
                           uint8_t* out, int32_t out_len, const char* color_space, char* error,
                           int32_t error_capacity);

}  // namespace fw::native
