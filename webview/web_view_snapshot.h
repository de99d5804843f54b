// Snapshots of this process's web views by X window id, for the native layer's render snapshot.
// Main thread only.
#pragma once

#include <cstdint>

namespace webview {

// Receives one snapshot's outcome on the main thread: a cairo_surface_t* of the view's visible region
// (borrowed for the call), or NULL with `failed` set and the error's text (NULL when it has none).
using SnapshotDone = void (*)(void* request, void* cairo_surface, std::int32_t failed, const char* message);

// Finds the toplevel GTK window of this process whose X window id is `window`, searches its widget
// tree depth-first in child order for the first WebKitWebView and starts a snapshot of its visible
// region (transparent background kept), answering 1; `done` follows once. Answers 0, never calling
// `done`, when there is no such window or web view. `context` is unused; the signature is the native
// layer's snapshot starter, so that the application installs this function as it is.
std::int32_t start_x11_window_snapshot(std::uintptr_t window, SnapshotDone done, void* request, void* context);

}  // namespace webview
