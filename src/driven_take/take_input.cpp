/*
 * Posts the steps of a take one after another as pointer and keyboard events. play_take_steps
 * builds a StepRunner, which asks the sink for the pointer's location once and then tracks the
 * position itself, so a motion starts where the step before it ended. A step goes through a zero
 * wait, the alert check, its action and its dwell, in that order. An error travels up as text to
 * the loop, which stops there, and the sink's held buttons are released on either way out.
 */
#include "driven_take/take_input.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/utf8.h"
#include "driven_take/key_chord.h"
#include "driven_take/take_preflight.h"

namespace fw::driven_take {
namespace {

using Outcome = std::expected<void, std::string>;

constexpr std::uint64_t kSamplePeriodMs = 8;
// Used when a step has no duration: 52 samples of 8 ms make a motion of 416 ms.
constexpr std::uint64_t kDefaultSamples = 52;
constexpr std::uint64_t kClickHoldMs = 90;
constexpr std::uint64_t kDoubleClickGapMs = 60;
constexpr std::uint64_t kTickPeriodMs = 30;
// The scroll's counterpart for a step without a duration: 26 ticks of 30 ms, 780 ms in all.
constexpr std::uint64_t kDefaultTicks = 26;
constexpr std::uint64_t kTypePauseMs = 45;

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

class StepRunner {
 public:
  StepRunner(const std::optional<KeyboardTarget>& target, TakeInputSink& sink, const TakeClock& clock)
      : target_(target), sink_(sink), clock_(clock) {
    // When the sink knows no location, at_ stays at (0, 0) and the first motion starts from there.
    if (auto at = sink_.pointer_location()) at_ = {at->first, at->second};
  }

  TakeTask<Outcome> run(const DrivenTakeStep& step) {
    const std::string& a = step.action;
    if (a == "move") co_return co_await motion(step);
    if (a == "click" || a == "rightClick" || a == "doubleClick") co_return co_await click(step);
    if (a == "drag") co_return co_await drag(step);
    if (a == "scroll") co_return co_await scroll(step);
    if (a == "key") co_return key(step);
    if (a == "type") co_return co_await type(step);
    // An action that matches none of the names above succeeds without posting an event; its dwell
    // still follows.
    co_return Outcome{};
  }

  // Without a keyboard target there is no process to ask about, so the check passes.
  Outcome alert_guard() {
    if (!target_) return {};
    if (auto alert = sink_.blocking_alert(target_->pid)) return std::unexpected(std::move(*alert));
    return {};
  }

 private:
  TakeWait wait(std::uint64_t ms) { return take_wait(ms, clock_.timer, clock_.sleep); }

  // Whole periods only, so 15 ms gives 1 sample and 1000 ms gives 125. The minimum of 1 keeps k /
  // n defined and guarantees that the end point is posted.
  static std::uint64_t samples(const DrivenTakeStep& step) {
    return step.duration_ms ? std::max<std::uint64_t>(1, *step.duration_ms / kSamplePeriodMs) : kDefaultSamples;
  }

  TakeTask<Outcome> motion(const DrivenTakeStep& step) {
    const Point p1 = step.x && step.y ? Point{*step.x, *step.y} : at_;
    // Besides sparing needless events, this keeps d above zero for the divisions that build the
    // normal.
    if (p1 == at_) co_return Outcome{};
    const Point p0 = at_;
    const std::uint64_t n = samples(step);
    const double dx = p1.x - p0.x, dy = p1.y - p0.y;
    const double d = std::hypot(dx, dy);
    // The control point lies off the middle of the line by 6% of the distance, at most 36 points
    // (reached at 600). A quadratic curve passes at half that offset: 200 points of travel give a
    // bow of 12 and a largest deviation of 6.
    const double bow = std::min(0.06 * d, 36.0);
    double px = -dy / d, py = dx / d;
    // Flipping the normal for rightward motion makes py negative in both horizontal directions, so
    // the path bends towards smaller y whether it runs left or right.
    if (dx > 0) px = -px, py = -py;
    const Point c{(p0.x + p1.x) / 2 + bow * px, (p0.y + p1.y) / 2 + bow * py};
    for (std::uint64_t k = 1; k <= n; ++k) {
      const double t = static_cast<double>(k) / static_cast<double>(n);
      // Eases in and out: t = 0.25 gives 0.125 and t = 0.75 gives 0.875, so the samples lie close
      // together at both ends.
      const double e = t < 0.5 ? 2 * t * t : 1 - (2 - 2 * t) * (2 - 2 * t) / 2;
      const double u = 1 - e;
      Point q{u * u * p0.x + 2 * u * e * c.x + e * e * p1.x, u * u * p0.y + 2 * u * e * c.y + e * e * p1.y};
      // The last sample is the exact target, free of rounding from the curve.
      if (k == n) q = p1;
      if (auto posted = sink_.move(q.x, q.y); !posted) co_return posted;
      if (auto waited = co_await wait(kSamplePeriodMs); !waited) co_return waited;
    }
    at_ = p1;
    co_return Outcome{};
  }

  TakeTask<Outcome> click(const DrivenTakeStep& step) {
    if (auto moved = co_await motion(step); !moved) co_return moved;
    const std::uint8_t button = step.action == "rightClick" ? 1 : 0;
    const int count = step.action == "doubleClick" ? 2 : 1;
    // The second press of a double click carries click count 2, the first carries 1.
    for (int c = 1; c <= count; ++c) {
      if (auto down = sink_.button(button, true, c, at_.x, at_.y); !down) co_return down;
      sink_.record_click(true, at_.x, at_.y);
      const auto held = co_await wait(kClickHoldMs);
      // The up follows whatever the hold answered, so a cancelled click lets go of its button.
      auto up = sink_.button(button, false, c, at_.x, at_.y);
      if (up) sink_.record_click(false, at_.x, at_.y);
      // The hold's error is returned ahead of one from the up.
      if (!held) co_return held;
      if (!up) co_return up;
      if (c < count) {
        if (auto gap = co_await wait(kDoubleClickGapMs); !gap) co_return gap;
      }
    }
    co_return Outcome{};
  }

  // The approach and the drag each take the step's full duration: 400 ms means up to 400 ms to
  // reach the start and another 400 ms with the button down. All four coordinates must be present,
  // as they are read without a check.
  TakeTask<Outcome> drag(const DrivenTakeStep& step) {
    if (auto moved = co_await motion(step); !moved) co_return moved;
    const Point start{*step.x, *step.y}, end{*step.to_x, *step.to_y};
    if (auto down = sink_.button(0, true, 1, at_.x, at_.y); !down) co_return down;
    sink_.record_click(true, at_.x, at_.y);
    const std::uint64_t n = samples(step);
    for (std::uint64_t k = 1; k <= n; ++k) {
      // Waiting before the sample puts a pause between the press and the first movement, and none
      // between the last sample and the release. A return from inside this loop leaves the button
      // down for release_held_buttons() to let go.
      if (auto waited = co_await wait(kSamplePeriodMs); !waited) co_return waited;
      const double f = static_cast<double>(k) / static_cast<double>(n);
      const Point q{start.x + (end.x - start.x) * f, start.y + (end.y - start.y) * f};
      if (auto posted = sink_.drag(q.x, q.y); !posted) co_return posted;
      sink_.track_held(0, true, q.x, q.y);
    }
    at_ = end;
    if (auto up = sink_.button(0, false, 1, end.x, end.y); !up) co_return up;
    sink_.record_click(false, end.x, end.y);
    co_return Outcome{};
  }

  TakeTask<Outcome> scroll(const DrivenTakeStep& step) {
    if (auto moved = co_await motion(step); !moved) co_return moved;
    const std::int64_t s = *step.scroll_y;
    const std::int64_t n =
        step.duration_ms ? std::max<std::int64_t>(1, static_cast<std::int64_t>(*step.duration_ms / kTickPeriodMs))
                         : static_cast<std::int64_t>(kDefaultTicks);
    std::int64_t emitted = 0;
    for (std::int64_t k = 1; k <= n; ++k) {
      // Working from the running total spreads the lines evenly and makes the ticks add up to
      // exactly s. With s = 5 and n = 26 the total rises at k = 6, 11, 16, 21 and 26, one line
      // each.
      const std::int64_t target = s * k / n;  // truncated towards zero
      if (target != emitted) {
        // The subtraction is reversed because a positive scroll_y becomes a negative line delta.
        if (auto posted = sink_.scroll(static_cast<std::int32_t>(emitted - target)); !posted) co_return posted;
        emitted = target;
      }
      // Ticks that post nothing wait too, so the length of the scroll doesn't depend on its
      // distance.
      if (auto waited = co_await wait(kTickPeriodMs); !waited) co_return waited;
    }
    co_return Outcome{};
  }

  // Needs a target. The pid < 1 test keeps a target pid of 0 from matching the sink's 0 for no
  // frontmost process.
  Outcome frontmost() {
    const std::int32_t front = sink_.frontmost_pid();
    if (target_->pid < 1 || front != target_->pid) return std::unexpected(not_frontmost_text(*target_, front));
    return alert_guard();
  }

  Outcome key_event(std::uint16_t key_code, bool down, std::uint64_t flags) {
    // Only a key going down needs the target in front. An up is posted regardless, so losing the
    // focus can't leave a key pressed.
    if (down) {
      if (auto front = frontmost(); !front) return front;
    }
    auto posted = sink_.key(key_code, down, flags);
    if (posted) sink_.pause_after_key();
    return posted;
  }

  Outcome chord(const std::string& text) {
    auto parsed = parse_key_chord(text);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    std::vector<ChordModifier> pressed;
    std::uint64_t held = 0;
    Outcome result;
    for (const ChordModifier& m : chord_modifiers()) {
      if (!(parsed->flags & m.flag)) continue;
      // The event for a modifier already includes its own flag. For cmd+shift+k the downs carry
      // 0x100000, then 0x120000.
      result = key_event(m.key_code, true, held | m.flag);
      if (!result) break;
      held |= m.flag;
      pressed.push_back(m);
    }
    if (result) {
      result = key_event(parsed->key_code, true, parsed->flags | held);
      if (result) result = key_event(parsed->key_code, false, parsed->flags | held);
    }
    // Runs after a failure as well, but only for modifiers whose down was posted. They go up in
    // reverse order, each flag cleared before its event: shift up carries 0x100000, cmd up carries
    // 0.
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) {
      held &= ~it->flag;
      (void)key_event(it->key_code, false, held);  // release failures are not the take's
    }
    return result;
  }

  Outcome key(const DrivenTakeStep& step) {
    if (auto front = frontmost(); !front) return front;
    return chord(*step.key);
  }

  TakeTask<Outcome> type(const DrivenTakeStep& step) {
    if (auto front = frontmost(); !front) co_return front;
    const std::u32string characters = decode(*step.text);
    for (const char32_t ch : characters) {
      Outcome posted;
      if (ch == U'\t') {
        posted = chord("tab");
      } else if (ch == U'\n' || ch == U'\r') {
        // A "\r\n" pair is two characters here and so presses return twice.
        posted = chord("return");
      } else {
        std::vector<std::uint16_t> units;
        if (ch > 0xFFFF) {
          // Splits a character above U+FFFF into a UTF-16 surrogate pair: U+1F600 less 0x10000 is
          // 0xF600, whose upper bits give D83D and lower ten bits DE00.
          units = {static_cast<std::uint16_t>(0xD800 + ((ch - 0x10000) >> 10)),
                   static_cast<std::uint16_t>(0xDC00 + ((ch - 0x10000) & 0x3FF))};
        } else {
          units = {static_cast<std::uint16_t>(ch)};
        }
        // Asked again for every character, since the focus can change during the pause between two
        // of them.
        posted = frontmost();
        if (posted) posted = sink_.type_units(units);
      }
      if (!posted) co_return posted;
      if (auto waited = co_await wait(kTypePauseMs); !waited) co_return waited;
    }
    co_return Outcome{};
  }

  // Unicode scalar values of UTF-8 text (a malformed sequence as U+FFFD).
  static std::u32string decode(std::string_view text) {
    std::u32string out;
    for (std::size_t at = 0; at < text.size();) {
      if (const auto decoded = utf8::decode_at(text, at)) {
        out.push_back(decoded->first);
        at += decoded->second;
      } else {
        out.push_back(0xFFFD);
        at += utf8::sequence_at(text, at).consumed;
      }
    }
    return out;
  }

  // Held by reference across suspensions, so these three must outlive every coroutine the runner
  // starts.
  const std::optional<KeyboardTarget>& target_;
  TakeInputSink& sink_;
  const TakeClock& clock_;
  Point at_;
};

}  // namespace

json::Value TakeStepResult::to_json() const {
  return json::Value{{"index", index},
                     {"action", action},
                     {"label", label ? json::Value(*label) : json::Value(nullptr)},
                     {"startedAtMs", started_at_ms},
                     {"finishedAtMs", finished_at_ms}};
}

// Only the sink moves here; a StepRunner built afterwards picks the new position up from
// pointer_location().
std::expected<void, std::string> preposition_take_pointer(const std::vector<DrivenTakeStep>& steps,
                                                          TakeInputSink& sink) {
  for (const auto& step : steps) {
    if (step.x && step.y) return sink.move(*step.x, *step.y);
  }
  return {};
}

TakeTask<TakeSteps> play_take_steps(const std::vector<DrivenTakeStep>& steps,
                                    const std::optional<KeyboardTarget>& target, TakeInputSink& sink,
                                    const TakeClock& clock) {
  std::vector<TakeStepResult> results;
  std::optional<std::string> failure;
  {
    StepRunner runner(target, sink, clock);
    for (std::size_t i = 0; i < steps.size() && !failure; ++i) {
      const DrivenTakeStep& step = steps[i];
      auto outcome = co_await take_wait(0, clock.timer, clock.sleep);
      if (outcome) outcome = runner.alert_guard();
      // Read after the checks and before the action; the finish time is read after the dwell and
      // so includes it.
      const std::uint64_t started = clock.elapsed_ms();
      if (outcome) outcome = co_await runner.run(step);
      if (outcome) outcome = co_await take_wait(step.dwell_ms.value_or(kDefaultDwellMs), clock.timer, clock.sleep);
      if (!outcome) {
        failure = std::move(outcome.error());
        break;
      }
      results.push_back({i, step.action, step.label, started, clock.elapsed_ms()});
    }
  }
  sink.release_held_buttons();
  if (failure) co_return std::unexpected(std::move(*failure));
  co_return results;
}

TakeSteps run_take_steps(const std::vector<DrivenTakeStep>& steps, const std::optional<KeyboardTarget>& target,
                         TakeInputSink& sink, const TakeClock& clock) {
  // The copy without a timer can be a local because run_here() is called on the task before this
  // function returns.
  TakeClock sleeping = clock;
  sleeping.timer = nullptr;
  return play_take_steps(steps, target, sink, sleeping).run_here();
}

}  // namespace fw::driven_take
