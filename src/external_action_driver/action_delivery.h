// Delivering one compiled action of a running external action job to its target process: the alert
// guard first, then Accessibility calls or synthetic input events on the action's own deadlines,
// every held button or key released however the action ends, and interaction evidence for held
// drags and Accessibility select clicks. Blocks its thread for the action's whole span (sleeps of at
// most 8 ms between looks at the cancel flag); one action at a time per thread. X has no click
// count: a pidEvent click of count 2 reaches an X client as one press and one release.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/json.h"
#include "external_action_driver/compiled_track.h"

namespace fw::external_action {

using RunInstant = std::chrono::steady_clock::time_point;
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

inline constexpr std::chrono::nanoseconds kMaxRunSleep = std::chrono::milliseconds(8);

// The clocks of a run: the monotonic clock and its sleep, and the wall clock (Unix ms). The
// application's are the steady clock, this_thread::sleep_for and fw::time::now_unix_ms; tests drive
// a virtual clock whose sleep moves time.
struct RunClock {
  std::function<RunInstant()> now;
  std::function<void(std::chrono::nanoseconds)> sleep_for;
  std::function<std::uint64_t()> wall_ms;
};

// The native operations delivery and the run go through (framewell_external_action_*), each
// answering a status: 0 done, -100 not trusted for Accessibility, anything else a failure. Points
// are global display points; button 0 is the left button; down 1 presses, 0 releases.
struct DeliveryPorts {
  RunClock clock;
  // check_blocking_alert: the alert sentence, or none.
  std::function<std::optional<std::string>(std::int32_t pid)> blocking_alert;
  std::function<std::int32_t(std::int32_t pid, double x, double y)> ax_focus;
  std::function<std::int32_t(std::int32_t pid, double x, double y)> ax_press;
  std::function<std::int32_t(std::int32_t pid, std::string_view name, double x, double y)> ax_perform;
  std::function<std::int32_t(std::int32_t pid, std::string_view label, double x, double y)> ax_press_exact_option;
  std::function<std::int32_t(std::int32_t pid, std::int32_t button, std::int32_t down, std::int32_t click_count,
                             double x, double y)>
      post_mouse;
  std::function<std::int32_t(std::int32_t pid, std::int32_t button, double x, double y)> post_mouse_dragged;
  std::function<std::int32_t(std::int32_t pid, std::uint16_t key_code, std::uint64_t flags, std::int32_t down)> post_key;
  std::function<std::int32_t(std::int32_t pid, const std::uint16_t* units, std::uint32_t count)> post_unicode;
  std::function<std::int32_t(std::int32_t pid, std::int32_t dx, std::int32_t dy, double x, double y)> post_scroll;
  std::function<std::int32_t(double x, double y)> session_mouse_moved;
  std::function<std::int32_t(std::int32_t button, std::int32_t down, std::int32_t click_count, double x, double y)>
      session_mouse;
  std::function<std::int32_t(std::int32_t button, double x, double y)> session_mouse_dragged;
  std::function<std::int32_t(std::uint16_t key_code, std::uint64_t flags, std::int32_t down)> session_key;
  std::function<std::int32_t(const std::uint16_t* units, std::uint32_t count)> session_unicode;
  std::function<std::int32_t(double* x, double* y)> cursor_position;
};

// Told of each mouse button pressed (down) and released (up), so that quitting can release what is
// still held.
using ButtonTracker = std::function<void(std::uint8_t button, bool down, double x, double y)>;

// The application's ports: the native functions and the real clocks; every posted press and every
// release goes to `track_button` (optional).
DeliveryPorts native_delivery_ports(ButtonTracker track_button);

struct ExternalActionOutcome {
  struct Delivered {
    std::optional<json::Value> evidence;
  };
  struct Cancelled {};
  struct AlertStop {
    std::string text;
  };
  struct Failed {
    std::string error;
  };
  std::variant<Delivered, Cancelled, AlertStop, Failed> value;
};

enum class WaitResult { Reached, Cancelled };

// Reached once the clock is at `deadline`; a raised flag answers cancelled first, even past it.
WaitResult wait_until_start_or_cancel(const RunClock& clock, RunInstant deadline, const std::atomic<bool>& cancel);

// Whole milliseconds from `from` to `to`, truncated; 0 when `to` lies before `from`.
std::uint64_t ms_between(RunInstant from, RunInstant to);

// The evidence of an Accessibility click carrying select metadata; none without a select phase.
std::optional<json::Value> select_click_evidence(std::optional<ExternalSelectPhase> phase,
                                                 const std::optional<std::string>& interaction_id,
                                                 const std::optional<std::string>& option_label);

// The OR of the modifiers' event flags (shift 0x20000, control 0x40000, option 0x80000,
// command 0x100000).
std::uint64_t modifier_flags(const std::vector<ExternalKeyModifier>& modifiers);

ExternalActionOutcome deliver_external_action(const CompiledExternalAction& action, bool exclusive,
                                              RunInstant actual_start, const std::atomic<bool>& cancel,
                                              const DeliveryPorts& ports);

}  // namespace fw::external_action
