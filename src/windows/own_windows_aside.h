// Framewell's windows off the recorded areas of a take whose grabs cannot leave them out (an X
// server without Composite). Each mapped window among the take's excluded ones that overlaps an
// area moves to the nearest place wholly on one display and clear of every area, or is hidden
// where no display has room; the selection overlays stay (their picture is cleared for the take
// already). When the take ends, each goes back where it was and is shown again.
#pragma once

#include <optional>
#include <vector>

#include "recording/capture_source.h"
#include "recording/neighbour_state.h"
#include "webview/app.h"

namespace fw {

// The frame a window of frame `frame` takes to cover none of `areas`: `frame` moved as little as
// can be, wholly inside one of `displays`; none when no display has room. All in one unit.
std::optional<recording::Rect> place_clear_of(const recording::Rect& frame, const std::vector<recording::Rect>& areas,
                                              const std::vector<recording::Rect>& displays);

// The recording's hook over the shell's windows (`app` lives for the process). It does its window
// work on the main thread, waiting at most 2 s for it, then waits (off the main thread, at most 3 s)
// until the window manager has the frames off the areas. The put-back it answers is posted to the
// main thread.
recording::OwnWindowsAside own_windows_aside_hook(webview::App& app);

}  // namespace fw
