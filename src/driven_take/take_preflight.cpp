/*
 * Runs the checks of a take in a fixed sequence and yields either a TakePlan or the text of the
 * first refusal. The sequence is the coroutine check_take, which awaits focus_target when there
 * are keyboard steps. plan_take and focus_keyboard_target run the same coroutines on the calling
 * thread, after removing the timer from a copy of the ports. Arguments, steps, the keyboard window
 * and the recording lock are checked before any app is activated; the capture scale and the input
 * permissions are checked after it.
 */
#include "driven_take/take_preflight.h"

#include <fmt/format.h>

#include "external_action_driver/blocking_alert.h"
#include "framewell_external_action.h"
#include "media_permissions.h"
#include "permissions/click_tap_flags.h"
#include "recording/session_state.h"

namespace fw::driven_take {

// The sources and the sleep function keep their member defaults and the timer stays empty, so a
// caller who wants timed waits has to set one.
PreflightPorts PreflightPorts::native() {
  PreflightPorts ports;
  ports.recording_held = [] { return recording::recording_lock().held(); };
  ports.frontmost_pid = [] { return framewell_driven_take_frontmost_pid(); };
  ports.activate_app = [](std::int32_t pid) { return framewell_driven_take_activate_app(pid); };
  ports.blocking_alert = [](std::int32_t pid) { return external_action::check_blocking_alert(pid); };
  ports.accessibility_trusted = [] { return framewell_external_action_is_trusted() == 1; };
  // The flag is loaded at each call, so a check sees its present state and not the state when the
  // ports were built.
  ports.input_tap_running = [] { return permissions::click_tap_running.load(); };
  ports.input_tap_unavailable = [] { return permissions::click_tap_unavailable.load(); };
  ports.listen_event_access = [] { return media_permissions_listen_event_preflight() == 1; };
  return ports;
}

std::string not_frontmost_text(const KeyboardTarget& target, std::int32_t frontmost_pid) {
  return fmt::format(
      "Stopped keyboard input: {} (pid {}) is not the foreground app (pid {}). Focus the intended app and retry; "
      "no input was sent to the other app.",
      target.app_name, target.pid, frontmost_pid);
}

std::expected<void, std::string> ensure_keyboard_target_frontmost(const KeyboardTarget& target,
                                                                  const PreflightPorts& ports) {
  const std::int32_t front = ports.frontmost_pid();
  // The pid test is needed because a frontmost pid of 0 means none: a target with pid 0 would
  // otherwise match when no app is in front.
  if (target.pid < 1 || front != target.pid) return std::unexpected(not_frontmost_text(target, front));
  if (auto alert = ports.blocking_alert(target.pid)) return std::unexpected(std::move(*alert));
  return {};
}

namespace {

TakeWait preflight_wait(std::uint64_t ms, const PreflightPorts& ports) { return take_wait(ms, ports.timer, ports.sleep); }

// With the target already in front there is no activation and no wait, but the final check still
// runs and can refuse for an alert. The coroutine keeps references, so both arguments must live
// until it finishes.
TakeTask<std::expected<void, std::string>> focus_target(const KeyboardTarget& target, const PreflightPorts& ports) {
  if (ports.frontmost_pid() != target.pid) {
    if (const std::int32_t status = ports.activate_app(target.pid); status != 0) {
      co_return std::unexpected(
          fmt::format("could not activate {} (pid {}): native status {}", target.app_name, target.pid, status));
    }
    bool matched = false;
    // Each round waits before it looks, so the poll gives up after 60 x 50 = 3000 ms. A failed
    // wait, as on cancellation, ends the task at once.
    for (int poll = 0; poll < 60 && !matched; ++poll) {
      if (auto slept = co_await preflight_wait(50, ports); !slept) co_return slept;
      matched = ports.frontmost_pid() == target.pid;
    }
    // Coming to the front once is not enough: after a further 150 ms the target must still be
    // there and show no alert.
    if (matched) {
      if (auto slept = co_await preflight_wait(150, ports); !slept) co_return slept;
      if (auto front = ensure_keyboard_target_frontmost(target, ports); !front) co_return front;
    }
  }
  // Also reached when the poll ran out, where it produces the refusal naming the app that is in
  // front instead.
  co_return ensure_keyboard_target_frontmost(target, ports);
}

// Takes the ports by value, so the caller's timer is left in place.
PreflightPorts sleeping(PreflightPorts ports) {
  ports.timer = nullptr;
  return ports;
}

}  // namespace

std::expected<void, std::string> focus_keyboard_target(const KeyboardTarget& target, const PreflightPorts& ports) {
  // The copy needs a name of its own because the coroutine refers to it until run_here returns.
  const PreflightPorts here = sleeping(ports);
  return focus_target(target, here).run_here();
}

TakeTask<std::expected<TakePlan, std::string>> check_take(const json::Value& raw, const PreflightPorts& ports) {
  // A wait of 0 ms adds no delay; it is here for its error, which ends the check before the
  // arguments are parsed.
  if (auto check = co_await preflight_wait(0, ports); !check) co_return std::unexpected(check.error());
  auto args = parse_run_take_args(raw);
  if (!args) co_return std::unexpected(std::move(args.error()));
  // Has to be tested here, since validate_take_steps finds no fault in an empty list.
  if (args->steps.empty()) co_return std::unexpected(std::string("recording_run_take needs at least one step"));
  if (auto invalid = validate_take_steps(args->steps)) co_return std::unexpected(std::move(*invalid));
  auto window = require_keyboard_target(args->steps, args->input_target_id, args->recording_fields.target_id);
  if (!window) co_return std::unexpected(std::move(window.error()));
  auto target = resolve_keyboard_target(*window, ports.sources);
  if (!target) co_return std::unexpected(std::move(target.error()));
  // Refused before the keyboard target comes to the front, so that a take asked for during another
  // recording leaves that recording's screen alone.
  if (ports.recording_held()) co_return std::unexpected(std::string("Recording already in progress"));
  // The target is empty when the take has no key or type steps, and then no app is brought
  // forward.
  if (*target) {
    if (auto focused = co_await focus_target(**target, ports); !focused) co_return std::unexpected(focused.error());
  }
  // Reads displays and windows after the focus step, so the bounds in the label are those found
  // once the target has come forward.
  auto capture = resolve_take_capture(args->recording_fields, ports.sources);
  if (!capture) co_return std::unexpected(std::move(capture.error()));
  // A scale of 1.5 is refused like 1.0. Only an explicit true lifts the limit; leaving the
  // argument out does not.
  if (capture->backing_scale < 2.0 && args->allow_non_retina_capture != true) {
    co_return std::unexpected(fmt::format(
        "Refusing to film at {}x: {} is not on a Retina display. Move the window to a Retina (2x) display and "
        "derive fresh coordinates from its new bounds — or, if 1x capture is genuinely wanted, confirm with the "
        "user and pass allowNonRetinaCapture: true.",
        shortest_decimal(capture->backing_scale), capture->label));
  }
  if (!ports.accessibility_trusted()) {
    co_return std::unexpected(std::string(
        "Framewell cannot post input yet: grant Accessibility to it in System Settings > Privacy & Security > "
        "Accessibility, then run the take again. A driven take moves the real pointer, which is what that "
        "permission controls."));
  }
  // Missing input monitoring does not refuse the take; the text travels in the plan. A running tap
  // rules the warning out whatever the other two ports say. Without one, either missing access or
  // an unavailable tap is enough.
  std::optional<std::string> warning;
  if (!ports.input_tap_running() && (!ports.listen_event_access() || ports.input_tap_unavailable())) {
    warning =
        "Framewell does not have Input Monitoring, so this take records cursor motion but no clicks, and therefore "
        "no click effects and no automatic zoom. Grant it in System Settings > Privacy & Security > Input "
        "Monitoring — granting it restarts Framewell — and shoot the take again.";
  }
  // Asks once more, because the focus step may have taken seconds since the first check.
  if (auto check = co_await preflight_wait(0, ports); !check) co_return std::unexpected(check.error());
  co_return TakePlan{std::move(*args), std::move(*target), std::move(*capture), std::move(warning)};
}

std::expected<TakePlan, std::string> plan_take(const json::Value& raw, const PreflightPorts& ports) {
  const PreflightPorts here = sleeping(ports);
  return check_take(raw, here).run_here();
}

}  // namespace fw::driven_take
