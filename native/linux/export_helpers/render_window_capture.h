// The render window's own pixels through Composite. A window of this process that was redirected
// before its pixmap was made holds everything GTK paints into it, also where it hangs off screen;
// a capture asks GTK for a full repaint, waits until that paint has reached the X server and reads
// the pixmap, so the picture is the frame the page showed when the capture was asked for.
#pragma once

#include <expected>
#include <string>

#include "sck.h"
#include "sck/sample_buffer.h"

namespace fw::native {

// Whether the window is one of this process's (GDK knows it), or the main thread's silence. Any
// thread; waits at most 1 s for the main thread.
std::expected<bool, std::string> is_own_window(FwWindowRef window);

// Redirects the window (Composite, automatic) on GDK's connection for the rest of its life. Call on
// the main thread right after the window is realised, before it is first mapped. False without
// Composite, without an X11 GDK display or on an X error.
bool redirect_window_contents(FwWindowRef window);

// The window at exactly width × height, opaque BGRA, or why not: no Composite, not a window of this
// process, not redirected, unmapped, another size or depth, no repaint within 1 s, an X error. Any
// thread; on the main thread (or with nobody turning the main context) it turns the default main
// context itself while it waits.
std::expected<SampleRef, std::string> capture_render_window(FwWindowRef window, int width, int height);

}  // namespace fw::native
