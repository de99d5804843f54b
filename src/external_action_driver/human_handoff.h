// The human hand-off: one window of another application handed to the user for a step only they can
// do. One process-wide record behind its own mutex, HANDOFF_ACTIVE while a step waits, and the
// request, status and finish operations of the three "agent-user-input-*" commands. Everything the
// hand-off asks of its neighbours comes through HandoffServices; any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_types.h"
#include "common/capture_area.h"
#include "common/json.h"
#include "external_action_driver/external_action_jobs.h"

namespace fw::external_action {

inline constexpr const char* kHandoffMessageText = "Describe the user's step in 1\u20131200 characters";
inline constexpr const char* kHandoffBusyText = "Finish the current scheduled actions before requesting user input";
inline constexpr const char* kHandoffChooseWindowText = "Choose a windowId for the user's step";
inline constexpr const char* kHandoffLiveText =
    "A live handoff requires recording this exact window, so revealing it keeps the capture intact";
inline constexpr const char* kHandoffWindowGoneText = "The requested window is no longer available";
inline constexpr const char* kHandoffNoBoundsText = "The requested window has no bounds";
inline constexpr const char* kHandoffOwnedText = "The user already owns this handoff; wait for them to finish";
inline constexpr const char* kHandoffPreviewText =
    "The input preview could not open. The agent still owns the app; retry the request.";
inline constexpr const char* kHandoffNoneText = "No user step is waiting";
inline constexpr const char* kHandoffStaleText = "This user step is no longer waiting";
inline constexpr const char* kHandoffNotRevealedText = "Open the app and complete the step first";
inline constexpr const char* kHandoffClosedText = "The handoff window closed. Cancel this step to return to the agent.";
inline constexpr const char* kHandoffWindowNoBoundsText = "The handoff window has no bounds";
inline constexpr const char* kHandoffNotMovedText = "The window has not finished moving. Try the button again.";
inline constexpr std::size_t kHandoffMessageMax = 1200;

struct HandoffRequest {
  std::string request_id;  // "user-<pid>-<unixMs>-<n>"
  std::string message;
  std::uint32_t window_id = 0;
  std::string app_name;
  std::int32_t owner_pid = 0;
  CaptureArea original;
  std::string phase;  // "requested", "user", "completed", "cancelled" or "failed"
  bool recording = false;
  std::uint64_t requested_at_unix_ms = 0;
  std::optional<std::uint64_t> completed_at_unix_ms;
  std::optional<CaptureArea> revealed_frame;
  std::optional<std::pair<double, double>> last_pointer;
  std::uint64_t last_buttons = 0;
};

// The one record; holds no request before the first. A new request replaces the previous one.
class HumanHandoffState {
 public:
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(request_);
  }
  // Runs `f` only when the lock is free now; false when it was held elsewhere.
  template <class F>
  bool try_with(F&& f) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    std::forward<F>(f)(request_);
    return true;
  }

 private:
  std::mutex mutex_;
  std::optional<HandoffRequest> request_;
};

HumanHandoffState& human_handoff_state();
// The sequence of request ids; starts at 0, never reset.
inline std::atomic<std::uint64_t> HANDOFF_REQUEST_COUNTER{0};

// Whether a recording runs, and its target window when it has one.
struct RecordingNote {
  bool running = false;
  std::optional<std::uint32_t> target_window;
};

using WindowList = std::expected<std::vector<capture::CaptureTarget>, std::string>;

struct HandoffServices {
  std::function<std::optional<std::string>()> active_choreography_job;
  ExternalActionJobs* jobs = nullptr;
  // A driven take still runs: it posts real input, so the machine cannot be the user's.
  std::function<bool()> take_pending;
  std::function<RecordingNote()> recording;
  std::function<WindowList()> windows;
  // Moves the window of `pid` now at `current` to the origin and size of `target`.
  std::function<std::expected<void, std::string>(std::int32_t pid, const CaptureArea& current, const CaptureArea& target)>
      place_window;
  std::function<void()> open_preview;
  std::function<bool()> preview_exists;
  std::function<void(bool expanded)> place_preview;
  std::function<bool()> agent_activity_active;
  std::function<void()> hide_idle_preview;
  std::function<std::uint64_t()> now_unix_ms;
  std::function<std::chrono::steady_clock::time_point()> monotonic_now;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::int32_t process_id = 0;
  HumanHandoffState* state = nullptr;  // none: the process-wide record
  std::atomic<bool>* active = nullptr;  // none: HANDOFF_ACTIVE
};

// The status object: {"phase":"idle"} without a request, else its eleven keys.
json::Value handoff_request_json(HumanHandoffState& state);
json::Value handoff_request_json();

// "agent-user-input-request": the status object of the new request, or the first failed check's text.
std::expected<json::Value, std::string> request_user_input(const HandoffServices& services, const json::Value& args);

// Completes (true) or cancels (false) the waiting step named by `request_id`.
std::expected<json::Value, std::string> finish_user_input_request(const HandoffServices& services,
                                                                  const std::string& request_id, bool complete);

// The live entry of window `window_id` owned by `owner_pid`, or the closed-window text.
std::expected<capture::CaptureTarget, std::string> find_handoff_window(const HandoffServices& services,
                                                                       std::uint32_t window_id, std::int32_t owner_pid);

// Polls every 40 ms for up to one second until the window is within 3 points of `target`.
std::expected<void, std::string> wait_for_window_placement(const HandoffServices& services, std::uint32_t window_id,
                                                           std::int32_t owner_pid, const CaptureArea& target);

}  // namespace fw::external_action
