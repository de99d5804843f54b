// The z-order of the application's floating windows. Every window at level 3 or more is kept above
// normal windows (one X11 layer), and within that layer a higher level stays above a lower one:
// "main" at 3, the camera shell windows at 24, the native camera previews at 25. Windows are known by
// X id (client windows of this process); our other windows kept above count as level 3. The
// registry watches the window manager's stacking list
// and restacks whenever a lower level has come above a higher one (a click that raised "main").
#pragma once

#include <cstdint>
#include <map>
#include <vector>

typedef struct _XDisplay Display;

namespace fw {

using XWindowId = unsigned long;

// The windows bottom to top: the window manager's stacking list of client windows when it keeps
// one (`from_window_manager`), else the root's children (frames of reparented clients). Main thread.
struct ClientStacking {
  std::vector<XWindowId> bottom_to_top;
  bool from_window_manager = false;
};
ClientStacking client_stacking_list(Display* display);

// The windows to raise, in order, so that the registered windows of `bottom_to_top` (the stacking
// list, bottom first) end up in ascending level: empty when they already are. Windows equal in level
// keep their order; unregistered windows and levels below 3 are left alone. Pure.
std::vector<XWindowId> floating_raise_order(const std::vector<XWindowId>& bottom_to_top,
                                            const std::map<XWindowId, std::int64_t>& levels);

// Main thread. Records the window's level (below 3 it leaves the registry) and restacks.
void register_window_level(XWindowId window, std::int64_t level);
// Main thread. Raises registered windows where the stacking list has them out of level order;
// windows that are gone leave the registry.
void restack_floating_windows();

}  // namespace fw
