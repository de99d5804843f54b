// Arranging windows for a take: where a placed window goes (`resolve_place_origin`), moving another
// application's window (`place_external_window`), the list of windows the agent moved with their
// frames from before the first move (AGENT_MOVED_WINDOWS), and the capture-dialog follow target with
// its follower thread. Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/displays.h"
#include "common/capture_area.h"

namespace fw::external_action {

inline constexpr const char* kPlaceTrustText =
    "Framewell needs Accessibility to move another app's window: grant it in System Settings > Privacy & "
    "Security > Accessibility.";

struct PlaceRequest {
  std::optional<std::uint64_t> display_index;
  std::optional<double> x, y;
};

struct Origin {
  double x = 0, y = 0;
  friend bool operator==(const Origin&, const Origin&) = default;
};

// (x, y) when both are given; else centred on the display at `display_index` (a window larger than
// the display starts at its top-left corner); else the refusal.
std::expected<Origin, std::string> resolve_place_origin(const PlaceRequest& request,
                                                        const std::vector<capture::DisplayInfo>& displays,
                                                        double width, double height);

// The native mover: status of framewell_external_action_place_window.
using PlaceNative = std::function<std::int32_t(std::int32_t pid, const CaptureArea& current, Origin origin,
                                               double width, double height)>;
using TrustQuery = std::function<std::int32_t()>;

// Moves the window of `pid` listed at `current` to `origin`, resized to `size` when one is given and
// it differs from the current size by more than 0.5 point.
std::expected<void, std::string> place_external_window(std::int32_t pid, const CaptureArea& current,
                                                       std::optional<std::pair<double, double>> size, Origin origin,
                                                       const TrustQuery& trusted, const PlaceNative& place);
// The same through the native layer.
std::expected<void, std::string> place_external_window(std::int32_t pid, const CaptureArea& current,
                                                       std::optional<std::pair<double, double>> size, Origin origin);

struct AgentMovedWindow {
  std::optional<std::string> label;
  std::optional<std::uint32_t> window_id;
  double x = 0, y = 0, width = 0, height = 0;
  std::int32_t pid = 0;
  friend bool operator==(const AgentMovedWindow&, const AgentMovedWindow&) = default;
};

class AgentMovedWindows {
 public:
  // Adds the record unless a listed one has the same label or the same window id.
  void remember(AgentMovedWindow window);
  // Takes every record out, in the order the windows were first moved.
  std::vector<AgentMovedWindow> take_all();

 private:
  std::mutex mutex_;
  std::vector<AgentMovedWindow> windows_;
};

AgentMovedWindows& agent_moved_windows();
void remember_agent_moved_window(AgentMovedWindow window);

struct CaptureDialogFollowTarget {
  std::int32_t pid = 0;
  std::uint32_t window_id = 0;
  CaptureArea capture;
};

// Stores the target (replacing an earlier one) and starts the follower the first time.
void set_capture_dialog_follow_target(std::int32_t pid, std::uint32_t window_id, const CaptureArea& capture);
void clear_capture_dialog_follow_target();
std::optional<CaptureDialogFollowTarget> capture_dialog_follow_target();

}  // namespace fw::external_action
