// The agent's shadow pointer as the overlays read it: a point while the external action driver shows
// one (desktop points, top-left origin), and whether its path is in a pressed phase. Cleared and
// false until that driver sets them (set_shadow_pointer and the playback's pressed flag). Any thread.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "recording/active_recording.h"

namespace fw::overlay {

struct ShadowPointer {
  std::mutex mutex;
  std::optional<recording::Point> point;  // none: cleared
};

inline ShadowPointer SHADOW_POINTER;
inline std::atomic<bool> SHADOW_POINTER_PRESSED{false};

// Shows the shadow pointer at `point`, or clears it (and its pressed flag) with none. Any thread.
inline void set_shadow_pointer(std::optional<recording::Point> point) {
  {
    std::lock_guard lock(SHADOW_POINTER.mutex);
    SHADOW_POINTER.point = point;
  }
  if (!point) SHADOW_POINTER_PRESSED.store(false);
}

}  // namespace fw::overlay
