// The web-view fallback of the render snapshot: runs the shell's snapshot starter on the main thread
// and waits for its outcome (5 s at most), turning the main context itself when called there.
#pragma once

#include <cairo.h>

#include <expected>
#include <memory>
#include <string>

#include "sck.h"

namespace fw::native {

struct SurfaceRelease {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfaceRef = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

// The snapshot of the window's first web view, or the failure text ("WKWebView not found in render
// window", "WKWebView snapshot timed out", "WKWebView snapshot returned no image", the snapshot's
// own error text or "Unknown snapshot error"). Any thread. A snapshot that completes after the
// time-out only releases its shared state.
std::expected<SurfaceRef, std::string> take_web_view_snapshot(FwWindowRef window);

// Whether the caller is the thread that installed the snapshot hook (the GTK main thread).
bool on_snapshot_main_thread();

}  // namespace fw::native
