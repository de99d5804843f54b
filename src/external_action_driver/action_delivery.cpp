/*
 * Carries out one compiled action (focus, click, drag, text, key or scroll) through a table of
 * function ports and reports it as delivered, failed, cancelled or stopped by an alert.
 * deliver_external_action looks for a blocking alert first, then hands the action to the handler
 * for its type. Where a handler takes `exclusive`, the flag chooses between the session ports and
 * those aimed at the target's process. Handlers that wait share one clock and one cancel flag
 * through wait_until_start_or_cancel. Drag, text and scroll keep a schedule counted from
 * `actual_start`, while click and key holds count from their own press. native_delivery_ports
 * fills the table with the real calls.
 */
#include "external_action_driver/action_delivery.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "common/time.h"
#include "common/utf8.h"
#include "external_action_driver/action_rules.h"
#include "external_action_driver/blocking_alert.h"
#include "framewell_external_action.h"

namespace fw::external_action {
namespace {

using Outcome = ExternalActionOutcome;

Outcome failed(std::string_view label, std::int32_t status) {
  return Outcome{Outcome::Failed{native_status_error(label, status)}};
}

json::Value point_json(double x, double y) { return json::Value{{"x", x}, {"y", y}}; }

RunInstant at_offset(RunInstant start, std::uint64_t ms) { return start + std::chrono::milliseconds(ms); }

// One press or release of the left button by the mode's route; exclusive presses move the real
// cursor there first.
std::int32_t mouse_button(const DeliveryPorts& ports, bool exclusive, std::int32_t pid, bool down,
                          std::int32_t click_count, double x, double y) {
  if (!exclusive) return ports.post_mouse(pid, 0, down ? 1 : 0, click_count, x, y);
  if (down) {
    // A failed move returns its own status and nothing is pressed. Releases skip the move and go
    // straight to the given point.
    if (const std::int32_t moved = ports.session_mouse_moved(x, y); moved != 0) return moved;
  }
  return ports.session_mouse(0, down ? 1 : 0, click_count, x, y);
}

// Exclusive mode only places the cursor and presses nothing; otherwise the accessibility call sets
// the focus. The action must come with a screen point, as it is dereferenced without a test.
Outcome deliver_focus(const CompiledExternalAction& compiled, bool exclusive, const DeliveryPorts& ports) {
  const auto [x, y] = *compiled.screen_point;
  if (exclusive) {
    if (const std::int32_t status = ports.session_mouse_moved(x, y); status != 0) return failed("cursor move", status);
  } else if (const std::int32_t status = ports.ax_focus(compiled.target.owner_pid, x, y); status != 0) {
    return failed("AX focus", status);
  }
  return Outcome{Outcome::Delivered{}};
}

Outcome deliver_accessibility_click(const CompiledExternalAction& compiled, const ExternalAction::Click& click,
                                    const DeliveryPorts& ports) {
  const auto [x, y] = *compiled.screen_point;
  const std::int32_t pid = compiled.target.owner_pid;
  // The order decides: a named accessibility action wins over the select phase, and only the
  // Option phase without one needs `option_label` to be set. Everything else is a plain press.
  if (click.accessibility_action) {
    if (const std::int32_t status = ports.ax_perform(pid, *click.accessibility_action, x, y); status != 0) {
      return failed("AX advertised action", status);
    }
  } else if (click.select_phase == ExternalSelectPhase::Option) {
    if (const std::int32_t status = ports.ax_press_exact_option(pid, *click.option_label, x, y); status != 0) {
      return failed("AX exact option press", status);
    }
  } else if (const std::int32_t status = ports.ax_press(pid, x, y); status != 0) {
    return failed("AX press", status);
  }
  // A click without a select phase is delivered with no evidence.
  return Outcome{Outcome::Delivered{select_click_evidence(click.select_phase, click.select_interaction_id,
                                                          click.option_label)}};
}

// A press, the hold, and a release in every case.
Outcome deliver_pid_click(const CompiledExternalAction& compiled, const ExternalAction::Click& click, bool exclusive,
                          const std::atomic<bool>& cancel, const DeliveryPorts& ports) {
  const auto [x, y] = *compiled.screen_point;
  const std::int32_t pid = compiled.target.owner_pid;
  const std::int32_t count = click.click_count;
  // A failure here ends the click with no hold and no release; in exclusive mode the status may be
  // that of the cursor move.
  if (const std::int32_t status = mouse_button(ports, exclusive, pid, true, count, x, y); status != 0) {
    return failed("PID mouseDown", status);
  }
  // The hold counts from the press: posting it can take a while on a busy machine.
  const WaitResult held = wait_until_start_or_cancel(ports.clock, at_offset(ports.clock.now(), click.hold_ms), cancel);
  // Released before the result of the hold is examined, so a cancel during the hold does not leave
  // the button down. A cancel is then reported ahead of a failed release.
  const std::int32_t released = mouse_button(ports, exclusive, pid, false, count, x, y);
  if (held == WaitResult::Cancelled) return Outcome{Outcome::Cancelled{}};
  if (released != 0) return failed("PID mouseUp", released);
  return Outcome{Outcome::Delivered{}};
}

Outcome deliver_drag(const CompiledExternalAction& compiled, const ExternalAction::Drag& drag, bool exclusive,
                     RunInstant actual_start, const std::atomic<bool>& cancel, const DeliveryPorts& ports) {
  const CaptureArea& bounds = compiled.target.bounds;
  const std::int32_t pid = compiled.target.owner_pid;
  // Drag points are fractions of the target's bounds: with x = 100, width = 800 and a fraction of
  // 0.25 the press lands at 300.
  const double from_x = bounds.x + bounds.width * drag.from_point.x;
  const double from_y = bounds.y + bounds.height * drag.from_point.y;
  const double to_x = bounds.x + bounds.width * drag.to_point.x;
  const double to_y = bounds.y + bounds.height * drag.to_point.y;
  // Uses the same zero point as the planned offsets, so the two can be subtracted from each other.
  const auto since_start = [&] { return ms_between(actual_start, ports.clock.now()); };

  if (const std::int32_t status = mouse_button(ports, exclusive, pid, true, 1, from_x, from_y); status != 0) {
    return failed("PID drag mouseDown", status);
  }
  // Entry 0 stands for the press and the other n entries for one move each. The list must not be
  // empty, or `size() - 1` would wrap around; a single entry means no moves.
  const std::vector<std::uint64_t> scheduled = drag_sample_offsets(drag.duration_ms);
  const std::size_t n = scheduled.size() - 1;
  // Taken after the press was posted. The press counts as due at 0, so this offset is also the
  // first lateness.
  const std::uint64_t down_offset = since_start();
  std::vector<std::uint64_t> actual{down_offset};
  actual.reserve(scheduled.size());
  std::uint64_t max_lateness = down_offset;
  double last_x = from_x, last_y = from_y;
  for (std::size_t i = 1; i <= n; ++i) {
    // Each deadline is counted from the start and not from the previous move, so one late sample
    // does not push back those after it.
    if (wait_until_start_or_cancel(ports.clock, at_offset(actual_start, scheduled[i]), cancel) ==
        WaitResult::Cancelled) {
      // The button goes up where the last accepted move left it, not at the target. Unlike in a
      // click, a failed release here turns the cancel into a failure.
      if (const std::int32_t status = mouse_button(ports, exclusive, pid, false, 1, last_x, last_y); status != 0) {
        return failed("PID drag cancellation mouseUp", status);
      }
      return Outcome{Outcome::Cancelled{}};
    }
    // Read before the move is posted, so the time the call takes is not counted in this sample.
    const std::uint64_t offset = since_start();
    // Progress follows the index and not the clock: with n = 4 the first move covers a quarter of
    // the way even when late. The last one has i = n, which makes the fraction exactly 1.
    const double fraction = static_cast<double>(i) / static_cast<double>(n);
    const double x = from_x + (to_x - from_x) * fraction;
    const double y = from_y + (to_y - from_y) * fraction;
    const std::int32_t dragged = exclusive ? ports.session_mouse_dragged(0, x, y) : ports.post_mouse_dragged(pid, 0, x, y);
    if (dragged != 0) {
      // The button is still down, so it is released before returning; if that fails as well, both
      // errors are joined in one text.
      std::string error = native_status_error("PID mouseDragged", dragged);
      if (const std::int32_t status = mouse_button(ports, exclusive, pid, false, 1, last_x, last_y); status != 0) {
        error += "; " + native_status_error("PID drag failure mouseUp", status);
      }
      return Outcome{Outcome::Failed{std::move(error)}};
    }
    // Updated only after a move succeeded, which keeps the cancel and failure releases at a point
    // that was really reached.
    last_x = x;
    last_y = y;
    actual.push_back(offset);
    // The offsets are unsigned, so the difference is taken only when late: due at 32 and read at
    // 40 gives 8, while an early sample gives 0.
    max_lateness = std::max(max_lateness, offset > scheduled[i] ? offset - scheduled[i] : 0);
  }
  if (const std::int32_t status = mouse_button(ports, exclusive, pid, false, 1, to_x, to_y); status != 0) {
    return failed("PID drag mouseUp", status);
  }
  const std::uint64_t up_offset = since_start();
  std::uint64_t max_scheduled = 0, max_actual = 0;
  // Planned offsets must not decrease, as this unsigned difference has no guard: 0, 16, 32, 50
  // gives 18.
  for (std::size_t i = 1; i < scheduled.size(); ++i) max_scheduled = std::max(max_scheduled, scheduled[i] - scheduled[i - 1]);
  for (std::size_t i = 1; i < actual.size(); ++i) {
    if (actual[i] > actual[i - 1]) max_actual = std::max(max_actual, actual[i] - actual[i - 1]);
  }
  // Reached only after the final release succeeded, which is why `balancedMouseUp` can be a
  // constant.
  json::Value evidence{
      {"delivery", "pidEvent-held-drag"},
      {"pointerGestureId", drag.pointer_gesture_id},
      {"sampleCount", scheduled.size()},
      {"scheduledSampleOffsetsMs", scheduled},
      {"actualSampleOffsetsMs", actual},
      {"maxScheduledIntervalMs", max_scheduled},
      {"maxActualSampleIntervalMs", max_actual},
      {"maxSampleLatenessMs", max_lateness},
      {"mouseDownActualOffsetMs", down_offset},
      {"mouseUpActualOffsetMs", up_offset},
      {"balancedMouseUp", true},
      {"fromScreenPoint", point_json(from_x, from_y)},
      {"toScreenPoint", point_json(to_x, to_y)},
  };
  return Outcome{Outcome::Delivered{std::move(evidence)}};
}

Outcome deliver_text(const CompiledExternalAction& compiled, const ExternalAction::TypeText& text, bool exclusive,
                     RunInstant actual_start, const std::atomic<bool>& cancel, const DeliveryPorts& ports) {
  const std::int32_t pid = compiled.target.owner_pid;
  // Splitting by code point keeps a surrogate pair together: U+1F600 goes out as two units in one
  // call, not as two broken halves.
  const std::vector<utf8::CodePoint> characters = utf8::code_points(text.text);
  for (std::size_t k = 0; k < characters.size(); ++k) {
    // Looks for an alert before characters 0, 4, 8 and so on, so ten characters take three checks.
    // Text typed before a stop stays typed.
    if (k % 4 == 0) {
      if (auto alert = ports.blocking_alert(pid)) return Outcome{Outcome::AlertStop{std::move(*alert)}};
    }
    if (cancel.load()) return Outcome{Outcome::Cancelled{}};
    const char32_t c = characters[k].value;
    const utf8::Utf16Units encoded = utf8::utf16_units(c);
    const std::uint16_t* units = encoded.units;
    const std::uint32_t count = encoded.count;
    const std::int32_t status = exclusive ? ports.session_unicode(units, count) : ports.post_unicode(pid, units, count);
    if (status != 0) return failed("Unicode key", status);
    // The next character is due at (k + 1) * interval from the start: at 50 ms the third one is
    // due at 100. When typing runs late, the wait returns at once and the text catches up. Nothing
    // is waited for after the last character.
    if (k + 1 < characters.size() &&
        wait_until_start_or_cancel(ports.clock, at_offset(actual_start, (k + 1) * text.interval_ms), cancel) ==
            WaitResult::Cancelled) {
      return Outcome{Outcome::Cancelled{}};
    }
  }
  return Outcome{Outcome::Delivered{}};
}

Outcome deliver_key(const CompiledExternalAction& compiled, const ExternalAction::Key& key, bool exclusive,
                    const std::atomic<bool>& cancel, const DeliveryPorts& ports) {
  const std::int32_t pid = compiled.target.owner_pid;
  const std::uint64_t flags = modifier_flags(key.modifiers);
  // Press and release go through the same route with the same modifier flags.
  const auto post = [&](std::int32_t down) {
    return exclusive ? ports.session_key(key.key_code, flags, down) : ports.post_key(pid, key.key_code, flags, down);
  };
  if (const std::int32_t status = post(1); status != 0) return failed("PID keyDown", status);
  const WaitResult held = wait_until_start_or_cancel(ports.clock, at_offset(ports.clock.now(), key.hold_ms), cancel);
  // As with the click, the key goes up before a cancel is reported, so it is not left held down.
  const std::int32_t released = post(0);
  if (held == WaitResult::Cancelled) return Outcome{Outcome::Cancelled{}};
  if (released != 0) return failed("PID keyUp", released);
  return Outcome{Outcome::Delivered{}};
}

Outcome deliver_scroll(const CompiledExternalAction& compiled, const ExternalAction::Scroll& scroll,
                       RunInstant actual_start, const std::atomic<bool>& cancel, const DeliveryPorts& ports) {
  const auto [x, y] = *compiled.screen_point;
  const std::int32_t pid = compiled.target.owner_pid;
  // With zero or negative steps the loop is skipped, so there is no division by zero and only the
  // closing wait remains.
  const std::int64_t steps = scroll.steps;
  std::int64_t previous_x = 0, previous_y = 0;
  for (std::int64_t i = 1; i <= steps; ++i) {
    if (cancel.load()) return Outcome{Outcome::Cancelled{}};
    // Works out the running total and sends the difference, so rounding never adds up: a delta of
    // 10 in 3 steps has totals 3, 6, 10 and sends 3, 3, 4. Rounding each step alone would send
    // only 9.
    const std::int64_t tx = i * scroll.delta_x / steps;
    const std::int64_t ty = i * scroll.delta_y / steps;
    // Scrolling has this one route, to the target's process, whatever the mode.
    const std::int32_t status = ports.post_scroll(pid, static_cast<std::int32_t>(tx - previous_x),
                                                  static_cast<std::int32_t>(ty - previous_y), x, y);
    if (status != 0) return failed("PID scroll", status);
    previous_x = tx;
    previous_y = ty;
    if (i < steps) {
      // Step 1 goes out at once and step i + 1 is due at i / steps of the duration: 300 ms in 3
      // steps means 0, 100 and 200.
      const std::uint64_t offset = static_cast<std::uint64_t>(i) * scroll.duration_ms / static_cast<std::uint64_t>(steps);
      if (wait_until_start_or_cancel(ports.clock, at_offset(actual_start, offset), cancel) == WaitResult::Cancelled) {
        return Outcome{Outcome::Cancelled{}};
      }
    }
  }
  // Fills the rest of the duration after the last step. A cancel in this stretch still reports
  // Cancelled, although the whole distance has been sent.
  if (wait_until_start_or_cancel(ports.clock, at_offset(actual_start, scroll.duration_ms), cancel) ==
      WaitResult::Cancelled) {
    return Outcome{Outcome::Cancelled{}};
  }
  return Outcome{Outcome::Delivered{}};
}

}  // namespace

// Whole milliseconds, rounded down. A reversed pair gives 0, since a negative count would become
// huge in the unsigned result.
std::uint64_t ms_between(RunInstant from, RunInstant to) {
  if (to <= from) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// The flag is tested before the deadline, so a cancel wins even when the time has already come. A
// deadline in the past returns without sleeping.
WaitResult wait_until_start_or_cancel(const RunClock& clock, RunInstant deadline, const std::atomic<bool>& cancel) {
  for (;;) {
    if (cancel.load()) return WaitResult::Cancelled;
    const RunInstant now = clock.now();
    if (now >= deadline) return WaitResult::Reached;
    // Sleeps at most kMaxRunSleep at a time, which limits how long a cancel can go unnoticed
    // during a long wait.
    clock.sleep_for(std::min<std::chrono::nanoseconds>(deadline - now, kMaxRunSleep));
  }
}

// Without a phase there is no evidence at all. With one, a missing interaction id becomes an empty
// string, but a missing label becomes a JSON null.
std::optional<json::Value> select_click_evidence(std::optional<ExternalSelectPhase> phase,
                                                 const std::optional<std::string>& interaction_id,
                                                 const std::optional<std::string>& option_label) {
  if (!phase) return std::nullopt;
  return json::Value{
      {"delivery", "accessibility-select-click"},
      {"selectInteractionId", interaction_id.value_or("")},
      {"selectPhase", name_of(*phase)},
      {"optionLabel", option_label ? json::Value(*option_label) : json::Value(nullptr)},
      {"exactOptionLabelVerified", *phase == ExternalSelectPhase::Option},
  };
}

// Each modifier sets its own bit, so order and repeats make no difference: Shift with Command
// gives 0x120000, an empty list 0.
std::uint64_t modifier_flags(const std::vector<ExternalKeyModifier>& modifiers) {
  std::uint64_t flags = 0;
  for (const ExternalKeyModifier modifier : modifiers) {
    switch (modifier) {
      case ExternalKeyModifier::Shift: flags |= 0x20000; break;
      case ExternalKeyModifier::Control: flags |= 0x40000; break;
      case ExternalKeyModifier::Option: flags |= 0x80000; break;
      case ExternalKeyModifier::Command: flags |= 0x100000; break;
    }
  }
  return flags;
}

ExternalActionOutcome deliver_external_action(const CompiledExternalAction& action, bool exclusive,
                                              RunInstant actual_start, const std::atomic<bool>& cancel,
                                              const DeliveryPorts& ports) {
  // Comes before the dispatch, so nothing is posted to a target that already shows an alert.
  if (auto alert = ports.blocking_alert(action.target.owner_pid)) return Outcome{Outcome::AlertStop{std::move(*alert)}};
  return std::visit(
      [&](const auto& kind) -> Outcome {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, ExternalAction::Focus>) {
          return deliver_focus(action, exclusive, ports);
        } else if constexpr (std::is_same_v<Kind, ExternalAction::Click>) {
          // The accessibility route gets neither the mode nor the cancel flag, so once chosen it
          // runs to its end.
          if (kind.method == ExternalClickMethod::PidEvent) {
            return deliver_pid_click(action, kind, exclusive, cancel, ports);
          }
          return deliver_accessibility_click(action, kind, ports);
        } else if constexpr (std::is_same_v<Kind, ExternalAction::Drag>) {
          return deliver_drag(action, kind, exclusive, actual_start, cancel, ports);
        } else if constexpr (std::is_same_v<Kind, ExternalAction::TypeText>) {
          return deliver_text(action, kind, exclusive, actual_start, cancel, ports);
        } else if constexpr (std::is_same_v<Kind, ExternalAction::Key>) {
          return deliver_key(action, kind, exclusive, cancel, ports);
        } else {
          // Takes whatever type is left. One newly added to the variant would land here and fail
          // to compile unless it converts to a Scroll, so it needs its own branch above.
          return deliver_scroll(action, kind, actual_start, cancel, ports);
        }
      },
      action.action.kind);
}

DeliveryPorts native_delivery_ports(ButtonTracker track_button) {
  DeliveryPorts ports;
  // Deadlines use the steady clock, so a change of the system time neither stretches nor cuts a
  // wait; `wall_ms` is there for real dates.
  ports.clock.now = [] { return std::chrono::steady_clock::now(); };
  ports.clock.sleep_for = [](std::chrono::nanoseconds span) { std::this_thread::sleep_for(span); };
  ports.clock.wall_ms = [] { return time::now_unix_ms(); };
  ports.blocking_alert = [](std::int32_t pid) { return check_blocking_alert(pid); };
  ports.ax_focus = framewell_external_action_ax_focus;
  ports.ax_press = framewell_external_action_ax_press;
  // A string_view need not end in a zero byte, so the length travels with the pointer.
  ports.ax_perform = [](std::int32_t pid, std::string_view name, double x, double y) {
    return framewell_external_action_ax_perform(pid, name.data(), static_cast<std::uint32_t>(name.size()), x, y);
  };
  ports.ax_press_exact_option = [](std::int32_t pid, std::string_view label, double x, double y) {
    return framewell_external_action_ax_press_exact_option(pid, label.data(), static_cast<std::uint32_t>(label.size()),
                                                           x, y);
  };
  // Presses are registered once posted, releases whatever their status, so quitting releases only
  // what may still be down.
  const auto tracked = [track_button](std::int32_t status, std::int32_t button, std::int32_t down, double x, double y) {
    if (track_button && (status == 0 || down == 0)) track_button(static_cast<std::uint8_t>(button), down != 0, x, y);
    return status;
  };
  // `tracked` is captured by value because these functions outlive this call. It hands the native
  // status back unchanged, so tracking does not affect error handling.
  ports.post_mouse = [tracked](std::int32_t pid, std::int32_t button, std::int32_t down, std::int32_t count, double x,
                               double y) {
    return tracked(framewell_external_action_post_mouse(pid, button, down, count, x, y), button, down, x, y);
  };
  ports.session_mouse = [tracked](std::int32_t button, std::int32_t down, std::int32_t count, double x, double y) {
    return tracked(framewell_external_action_session_mouse(button, down, count, x, y), button, down, x, y);
  };
  // Bound directly, without the tracker: moves and keys do not change which mouse button is down.
  ports.post_mouse_dragged = framewell_external_action_post_mouse_dragged;
  ports.post_key = framewell_external_action_post_key;
  ports.post_unicode = framewell_external_action_post_unicode;
  ports.post_scroll = framewell_external_action_post_scroll;
  ports.session_mouse_moved = framewell_external_action_session_mouse_moved;
  ports.session_mouse_dragged = framewell_external_action_session_mouse_dragged;
  ports.session_key = framewell_external_action_session_key;
  ports.session_unicode = framewell_external_action_session_unicode;
  ports.cursor_position = framewell_external_action_cursor_position;
  return ports;
}

}  // namespace fw::external_action
