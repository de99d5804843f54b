// The per-window caches: running streams with their grabbers and modes, and the one-shot sizes,
// keyed by window number under one cache lock. Any thread but a stream's capture thread; the lock is
// never held while a stream starts, stops or waits.
#pragma once

#include <cstdint>
#include <memory>

#include "sck/frame_grabber.h"
#include "sck.h"

namespace fw::native {

// Makes sure the window has a running stream in the requested mode (a cached stream of the same mode
// is reused at any size). Concurrent first requests for one window start one stream: later callers
// wait for the first one's outcome.
bool ensure_stream_for_window(FwWindowRef window, int width, int height, bool display_bound);
// The cached grabber of the window, or none.
std::shared_ptr<FrameGrabber> grabber_for_window(FwWindowRef window);
// One image of the window at width × height through the one-shot configuration; none on failure.
SampleRef cached_one_shot_for_window(FwWindowRef window, int width, int height);

}  // namespace fw::native
