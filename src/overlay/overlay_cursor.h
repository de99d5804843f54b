// Pointer tracking for the selection overlays: every 16 ms one pointer reading (the agent's authored
// point of the running take, else the shadow pointer, else the system pointer), the display under it,
// and the events "overlay-cursor-leave" (null, to the overlay the pointer left) and "overlay-cursor"
// {x, y, absX, absY, displayIndex, pressed} (to the overlay under the pointer only).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/capture_area.h"
#include "common/json.h"
#include "recording/active_recording.h"

namespace fw::overlay {

// Keeps the tracking task running; changed by exchange only (one task at a time).
std::atomic<bool>& overlay_cursor_active();

// Where the tracker reads from; each called on the tracking thread.
struct PointerSources {
  std::function<std::optional<recording::Point>()> authored;  // desktop points, top-left
  std::function<std::optional<recording::Point>()> shadow;    // desktop points, top-left
  // The system pointer with its origin at the main display's bottom left, y growing upward.
  std::function<std::optional<recording::Point>()> system_bottom_left;
  std::function<bool()> pressed;
  std::function<std::vector<CaptureArea>()> displays;
  std::function<double()> main_display_height;
};

// Where the tracker sends to; any thread.
struct OverlayTargets {
  std::function<bool(const std::string& label)> is_open;
  std::function<void(const std::string& label, const std::string& event, const json::Value& payload)> emit_to;
};

class OverlayCursorTracker {
 public:
  // Reads the display list and the main display's height once.
  OverlayCursorTracker(PointerSources sources, OverlayTargets targets);
  // One tick: re-reads the displays every 60th tick, then reads the pointer and sends its events.
  void tick();

 private:
  std::optional<recording::Point> position() const;

  PointerSources sources_;
  OverlayTargets targets_;
  std::vector<CaptureArea> displays_;
  double main_height_ = 0;
  std::uint64_t ticks_ = 0;
  std::int32_t last_index_ = -1;
};

// The period of the tracker's timer.
inline constexpr std::chrono::milliseconds kOverlayCursorPeriod{16};

// Blocks until the next tick is due; a tick that is already late returns at once (missed ticks run
// back to back).
using TickWait = std::function<void()>;
// A 16 ms timer on the steady clock whose first tick is due at once.
TickWait periodic_ticks(std::chrono::steady_clock::duration period = kOverlayCursorPeriod);

// The task body: while `active` holds at the check before each wait, waits for a tick and runs it.
// Ends at most one tick after `active` is cleared.
void run_overlay_cursor_task(OverlayCursorTracker& tracker, const std::atomic<bool>& active, const TickWait& wait);

// Sources over the running application: the take's authored point (plus its recording area's
// corner), SHADOW_POINTER, the system pointer on an X connection of the tracker's own, the displays
// of the display layer and SHADOW_POINTER_PRESSED. Opened on the tracking thread.
PointerSources application_pointer_sources();

}  // namespace fw::overlay
