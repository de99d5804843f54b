// The step phase of a take: each step as real pointer and keyboard input with a hand-like motion and
// fixed timing, posted through an event sink. Every button still held when the phase ends is
// released, whatever the outcome. Waits through the clock's timer, or sleep on the caller's thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "driven_take/take_args.h"
#include "driven_take/take_cancel.h"
#include "driven_take/take_plan.h"
#include "driven_take/take_task.h"

namespace fw::driven_take {

struct TakeStepResult {
  std::size_t index = 0;
  std::string action;
  std::optional<std::string> label;
  std::uint64_t started_at_ms = 0, finished_at_ms = 0;

  json::Value to_json() const;  // "index", "action", "label", "startedAtMs", "finishedAtMs"
  friend bool operator==(const TakeStepResult&, const TakeStepResult&) = default;
};

// Where the take's input goes. Buttons are 0 (left) and 1 (right); points are global screen points.
class TakeInputSink {
 public:
  virtual ~TakeInputSink() = default;
  virtual std::optional<std::pair<double, double>> pointer_location() = 0;
  virtual std::expected<void, std::string> move(double x, double y) = 0;
  // Posts the edge and records the button as held (down) or not (up).
  virtual std::expected<void, std::string> button(std::uint8_t button, bool down, int click_count, double x,
                                                  double y) = 0;
  virtual std::expected<void, std::string> drag(double x, double y) = 0;  // motion with the left button held
  virtual void track_held(std::uint8_t button, bool down, double x, double y) = 0;
  virtual std::expected<void, std::string> scroll(std::int32_t line_delta) = 0;  // negative scrolls content down
  virtual std::expected<void, std::string> key(std::uint16_t key_code, bool down, std::uint64_t flags) = 0;
  virtual std::expected<void, std::string> type_units(const std::vector<std::uint16_t>& units) = 0;  // down and up
  virtual std::int32_t frontmost_pid() = 0;  // 0 for none
  virtual std::optional<std::string> blocking_alert(std::int32_t pid) = 0;
  virtual void record_click(bool down, double x, double y) = 0;  // the recording's click sample
  virtual void pause_after_key() = 0;                              // blocks 8 ms
  virtual void release_held_buttons() = 0;
};

struct TakeClock {
  std::function<std::uint64_t()> elapsed_ms;  // milliseconds since the take's start
  TakeSliceSleep sleep = sleep_take_slice;    // without a timer
  TakeTimer timer;                            // none: the waits sleep
};

// One move to the first step's point that has both x and y; nothing when none has.
std::expected<void, std::string> preposition_take_pointer(const std::vector<DrivenTakeStep>& steps,
                                                          TakeInputSink& sink);

using TakeSteps = std::expected<std::vector<TakeStepResult>, std::string>;

// Runs the validated steps in order; the first failure's text ends the phase and drops the results.
// The arguments must outlive the task; it resumes on the clock timer's thread after each wait.
TakeTask<TakeSteps> play_take_steps(const std::vector<DrivenTakeStep>& steps,
                                    const std::optional<KeyboardTarget>& target, TakeInputSink& sink,
                                    const TakeClock& clock);

// The same on the caller's thread, every wait a sleep (the clock's timer is not used).
TakeSteps run_take_steps(const std::vector<DrivenTakeStep>& steps, const std::optional<KeyboardTarget>& target,
                         TakeInputSink& sink, const TakeClock& clock);

}  // namespace fw::driven_take
