/*
 * Works out where a window should go, asks the native layer to move it, and keeps two pieces of
 * shared state: the list of moved windows and the capture-dialog follow target. Placement itself
 * holds no state; it takes the window's listed bounds and an origin, and its failures come back as
 * texts. The follow target sits in one slot under a mutex. Setting it starts a thread that polls
 * the slot, so clearing the target idles that thread without ending it.
 */
#include "external_action_driver/window_placement.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "framewell_external_action.h"

namespace fw::external_action {
namespace {

constexpr std::int32_t kNotTrusted = -100;
constexpr std::int32_t kNoWindow = -110;

// `mutex` guards `target`; `started` is used outside the lock, since std::call_once does its own
// synchronising.
struct FollowSlot {
  std::mutex mutex;
  std::optional<CaptureDialogFollowTarget> target;
  std::once_flag started;
};

FollowSlot& follow_slot() {
  static FollowSlot slot;
  return slot;
}

// Wakes every 100 ms; a set target gets one following pass under the lock.
void capture_dialog_follower() {
  FollowSlot& slot = follow_slot();
  for (;;) {
    {
      // Held through the native call, so a set or clear waits for a running pass, and no pass for
      // the old target starts after it returns.
      std::lock_guard lock(slot.mutex);
      if (slot.target) {
        framewell_external_action_follow_capture_dialogs(slot.target->pid, slot.target->window_id,
                                                         slot.target->capture.x, slot.target->capture.y,
                                                         slot.target->capture.width, slot.target->capture.height);
      }
    }
    // Slept outside the lock's scope, or setters and readers would wait up to 100 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

std::expected<Origin, std::string> resolve_place_origin(const PlaceRequest& request,
                                                        const std::vector<capture::DisplayInfo>& displays,
                                                        double width, double height) {
  // One coordinate alone doesn't count: x without y falls through to the display index, or to the
  // refusal.
  if (request.x && request.y) return Origin{*request.x, *request.y};
  if (request.display_index) {
    if (*request.display_index >= displays.size()) {
      return std::unexpected(fmt::format("displayIndex {} does not exist", *request.display_index));
    }
    const capture::DisplayInfo& d = displays[*request.display_index];
    // Half the free space goes on each side: a 400 wide window on a 1280 wide display at x 1920
    // starts at 1920 + 880 / 2 = 2360. Negative space is cut to 0, for each axis by itself.
    return Origin{d.x + std::max(d.width - width, 0.0) * 0.5, d.y + std::max(d.height - height, 0.0) * 0.5};
  }
  return std::unexpected(
      std::string("place needs displayIndex, or both x and y; view lists the displays and their indices"));
}

std::expected<void, std::string> place_external_window(std::int32_t pid, const CaptureArea& current,
                                                       std::optional<std::pair<double, double>> size, Origin origin,
                                                       const TrustQuery& trusted, const PlaceNative& place) {
  if (trusted() != 1) return std::unexpected(std::string(kPlaceTrustText));
  // Zeros ask the native mover to keep the size. A difference beyond 0.5 in one dimension sends
  // both, so 801x300 over 800x300 passes 801 and 300.
  double width = 0, height = 0;
  if (size && (std::fabs(size->first - current.width) > 0.5 || std::fabs(size->second - current.height) > 0.5)) {
    width = size->first;
    height = size->second;
  }
  const std::int32_t status = place(pid, current, origin, width, height);
  if (status == 0) return {};
  if (status == kNoWindow) {
    return std::unexpected(fmt::format(
        "no window of pid {} is at ({}, {}) {}x{} any more; run view again and use its current bounds", pid,
        current.x, current.y, current.width, current.height));
  }
  if (status == kNotTrusted) return std::unexpected(std::string("placing the window lost Accessibility permission"));
  return std::unexpected(fmt::format("placing the window failed with native status {}", status));
}

std::expected<void, std::string> place_external_window(std::int32_t pid, const CaptureArea& current,
                                                       std::optional<std::pair<double, double>> size, Origin origin) {
  return place_external_window(pid, current, size, origin, framewell_external_action_is_trusted,
                               [](std::int32_t p, const CaptureArea& c, Origin o, double w, double h) {
                                 return framewell_external_action_place_window(p, c.x, c.y, c.width, c.height, o.x,
                                                                               o.y, w, h);
                               });
}

void AgentMovedWindows::remember(AgentMovedWindow window) {
  std::lock_guard lock(mutex_);
  // Each key is tested for presence first; otherwise two records without a label would match as
  // equal empty optionals.
  const bool listed = std::any_of(windows_.begin(), windows_.end(), [&](const AgentMovedWindow& w) {
    return (window.label && w.label == window.label) || (window.window_id && w.window_id == window.window_id);
  });
  if (!listed) windows_.push_back(std::move(window));
}

std::vector<AgentMovedWindow> AgentMovedWindows::take_all() {
  std::lock_guard lock(mutex_);
  // The exchange under the lock leaves an empty list, so a record goes to one caller and a later
  // move of the same window is listed anew.
  return std::exchange(windows_, {});
}

AgentMovedWindows& agent_moved_windows() {
  static AgentMovedWindows windows;
  return windows;
}

void remember_agent_moved_window(AgentMovedWindow window) { agent_moved_windows().remember(std::move(window)); }

void set_capture_dialog_follow_target(std::int32_t pid, std::uint32_t window_id, const CaptureArea& capture) {
  FollowSlot& slot = follow_slot();
  {
    std::lock_guard lock(slot.mutex);
    slot.target = CaptureDialogFollowTarget{pid, window_id, capture};
  }
  // Runs after the target is stored, so the follower's first pass can find it. Later calls start
  // nothing; the running thread picks up the new target when it next wakes.
  std::call_once(slot.started, [] { std::thread(capture_dialog_follower).detach(); });
}

void clear_capture_dialog_follow_target() {
  FollowSlot& slot = follow_slot();
  std::lock_guard lock(slot.mutex);
  slot.target.reset();
}

std::optional<CaptureDialogFollowTarget> capture_dialog_follow_target() {
  FollowSlot& slot = follow_slot();
  std::lock_guard lock(slot.mutex);
  return slot.target;
}

}  // namespace fw::external_action
