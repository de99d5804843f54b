// "agent-ui-view": the desktop as the core sees it. Every listed window front to back with its z
// index and layer, whether it is one of this application's surfaces (and under which label), its
// display and encoded pixel size, and, within a 2.5 s budget, the Accessibility controls of other
// applications' windows. Runs on a bridge task and blocks it: the own-window lookup hops to the main
// thread once, the control reads run on the calling thread. Nothing outlives one answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "agent_bridge/native_router.h"
#include "capture/capture_types.h"
#include "capture/displays.h"
#include "capture/front_end.h"
#include "common/capture_area.h"
#include "common/json.h"

namespace fw::agent_bridge {

// Position of an on-screen window: z index 0 is the front-most; layer as the window lists give it.
struct ZOrder {
  std::uint64_t index = 0;
  std::int64_t layer = 0;
  friend bool operator==(const ZOrder&, const ZOrder&) = default;
};
using ZOrderMap = std::unordered_map<std::uint32_t, ZOrder>;

struct ViewWindows {
  std::vector<capture::CaptureTarget> windows;  // front to back
  ZOrderMap z_order;
};

// The default listing over the on-screen windows (front to back): entries on layers -1000 to 19
// with a window number above 0 take the next z index (a repeated number keeps its first); of those,
// windows of at least 50 × 50 points are listed.
ViewWindows list_view_windows(const std::vector<capture::NativeWindow>& on_screen);
// The z-order map of the on-screen windows alone, by the same rules (includeOffscreen).
ZOrderMap window_z_order_map(const std::vector<capture::NativeWindow>& on_screen);

// Trimmed, lower-cased, empty ones dropped; order and repeats kept.
std::vector<std::string> normalize_name_filters(const std::vector<std::string>& texts);
// The windows in the z-order map (all of them with `include_offscreen`) whose lower-cased app name
// or title contains one of the filters (every window without filters), in their order.
std::vector<capture::CaptureTarget> filter_view_windows(const std::vector<capture::CaptureTarget>& windows,
                                                        const ZOrderMap& z_order, bool include_offscreen,
                                                        const std::vector<std::string>& filters);

enum class BoundsMatch { NoRectangle, Overlaps, Apart };
// Strict overlap: rectangles that only touch are apart; a window without bounds never overlaps.
BoundsMatch bounds_intersect(const std::optional<CaptureArea>& area, const capture::CaptureTarget& window);

// The elements of a control reader's text when it is one JSON array (white space around allowed),
// else none; null text gives none.
std::vector<json::Value> window_controls_from_text(const char* text);

// Stable: entries with a non-negative integer "zIndex" first by that index, the others after in
// their order.
void sort_windows_by_z_index(std::vector<json::Value>& entries);

// Display entries of the view: those of the source listing without "pixelArea" and "isDefault".
json::Value view_displays_json(const std::vector<capture::DisplayInfo>& displays);

// The filters that no entry's lower-cased "app_name" or "title" contains, in order, repeats kept.
std::vector<std::string> unmatched_name_filters(const std::vector<std::string>& filters,
                                                const std::vector<json::Value>& entries);

inline constexpr std::string_view kViewNotes[3] = {
    "windows are front to back; zIndex 0 is on top and owns any point it covers.",
    "activation 'self' means a Framewell surface, driven by calling its own control handlers without touching the "
    "pointer.",
    "Ask the window's own bridge for ui-snapshot to get the controls inside a 'self' surface.",
};

// The budget of all control reads of one answer, from the start of the window loop.
inline constexpr std::chrono::milliseconds kControlBudget{2500};

// What the view reads. Each is called on the answering thread.
struct ViewPorts {
  std::function<std::vector<capture::DisplayInfo>()> displays;
  // The viewable top-level windows front to back; empty when none can be read.
  std::function<std::vector<capture::NativeWindow>()> on_screen_windows;
  // Every top-level window, mapped or not, at least 50 × 50 points, or the listing's error text.
  std::function<std::expected<std::vector<capture::CaptureTarget>, std::string>()> live_windows;
  // Window number -> label of this application's web-view windows.
  std::function<std::map<std::uint32_t, std::string>()> own_labels;
  std::function<bool(std::string_view label)> hosts_bridge;
  // The controls of process `pid` inside `bounds` (points); empty when none can be read.
  std::function<std::vector<json::Value>(std::int32_t pid, const CaptureArea& bounds)> controls;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::int32_t pid = 0;  // this process
  std::string instance_id;
};

// The answer {"displays","instanceId","notes","unmatched","windows"} or the argument error
// ("invalid view arguments: <cause>") or the live listing's error.
RouteOutcome agent_ui_view(const json::Value& args, const ViewPorts& ports);

// The application's ports: the X window lists, the web-view shell's windows, the Accessibility
// control reader of the external action driver, the steady clock.
ViewPorts native_view_ports();

}  // namespace fw::agent_bridge
