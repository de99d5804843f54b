// The checks of a take request before its recording: cancellation, arguments, steps, the keyboard
// target brought to the front, the capture's scale and the input permissions. A refusal posts nothing
// and records nothing; only the keyboard target's activation has an effect.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "common/json.h"
#include "driven_take/take_args.h"
#include "driven_take/take_cancel.h"
#include "driven_take/take_plan.h"
#include "driven_take/take_task.h"

namespace fw::driven_take {

// What the checks ask of the machine; the defaults are the native ones.
struct PreflightPorts {
  TakeSources sources;
  std::function<bool()> recording_held;                  // the recording lock is taken
  std::function<std::int32_t()> frontmost_pid;           // 0 for none
  std::function<std::int32_t(std::int32_t)> activate_app;  // native status, 0 on success
  std::function<std::optional<std::string>(std::int32_t)> blocking_alert;
  std::function<bool()> accessibility_trusted;
  std::function<bool()> input_tap_running;
  std::function<bool()> input_tap_unavailable;
  std::function<bool()> listen_event_access;
  TakeSliceSleep sleep = sleep_take_slice;  // without a timer
  TakeTimer timer;                          // none: the focus poll sleeps

  static PreflightPorts native();
};

struct TakePlan {
  AgentRecordingRunTakeArgs args;
  std::optional<KeyboardTarget> keyboard_target;
  TakeCapture capture;
  std::optional<std::string> click_capture_warning;
};

// "Stopped keyboard input: …" for a target that is not in front of `frontmost_pid`.
std::string not_frontmost_text(const KeyboardTarget& target, std::int32_t frontmost_pid);

// The target in front and showing no alert; else the focus text or the alert guard's text.
std::expected<void, std::string> ensure_keyboard_target_frontmost(const KeyboardTarget& target,
                                                                  const PreflightPorts& ports);

// Activates the target unless it is in front, then polls up to 60 times 50 ms for it.
std::expected<void, std::string> focus_keyboard_target(const KeyboardTarget& target, const PreflightPorts& ports);

// Everything a take checks before it moves the pointer, in order; the first refusal's text. The
// focus poll waits on the ports' timer (the task resumes on its thread); `args` and `ports` must
// outlive the task.
TakeTask<std::expected<TakePlan, std::string>> check_take(const json::Value& args, const PreflightPorts& ports);

// The same on the caller's thread, every wait a sleep.
std::expected<TakePlan, std::string> plan_take(const json::Value& args, const PreflightPorts& ports);

}  // namespace fw::driven_take
