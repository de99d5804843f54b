/*
 * Decides whether one external action may run in a track of a given length, and computes how long
 * it occupies that track. Validation checks the identifiers and start time first, then the rules
 * of the action's own kind, and last that start plus span fits the track. The first broken rule
 * ends the check and its sentence is the error. Text limits count decoded scalar values while
 * identifier limits count bytes. The drag sample offsets are computed here too, and the drag rule
 * tests their spacing. No state is kept between calls.
 */
#include "external_action_driver/action_rules.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

namespace fw::external_action {

namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// Explicit ranges keep the answer independent of the locale, and bytes of non-ASCII text fall
// outside all three.
bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Decodes UTF-8 one scalar value at a time; a malformed byte reads as U+FFFD.
template <class Visit>
void for_each_scalar(std::string_view text, Visit visit) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start one,
    // such as a stray continuation byte.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3
                         : (lead >> 3) == 0x1e                  ? 4
                                                                : 0;
    char32_t scalar = 0xfffd;
    // A sequence cut off by the end of the text counts as malformed too. Testing this first keeps
    // the loop below from reading past the view.
    if (length == 0 || i + length > text.size()) {
      length = 1;
    } else if (length == 1) {
      scalar = lead;
    } else {
      // The shift leaves only the lead byte's payload bits: 0x1f for two bytes, 0x0f for three,
      // 0x07 for four. For C3 A9 that gives 3, then 3 × 64 + 0x29 = 0xE9.
      char32_t value = lead & (0x7f >> length);
      bool valid = true;
      for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xc0) != 0x80) {
          valid = false;
          break;
        }
        value = (value << 6) | (next & 0x3f);
      }
      if (valid) {
        scalar = value;
      } else {
        // Only the lead byte is consumed, so the byte that broke the sequence is read again as a
        // possible lead: C3 followed by 'A' gives U+FFFD and then 'A'.
        length = 1;
      }
    }
    visit(scalar);
    i += length;
  }
}

// Counts scalar values, not bytes: "a" followed by a four-byte emoji is 2. Each malformed byte
// adds one.
std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for_each_scalar(text, [&count](char32_t) { ++count; });
  return count;
}

// Covers the C0 controls, DEL and the C1 controls, so tab and newline are included.
bool is_control(char32_t c) { return c <= 0x1f || (c >= 0x7f && c <= 0x9f); }

// The test runs before the addition, so a sum that would wrap to a small number becomes the
// maximum and still fails a limit check.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > kMaxU64 - b ? kMaxU64 : a + b;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kMaxU64 / a) return kMaxU64;
  return a * b;
}

using Check = std::expected<void, std::string>;

Check fail(std::string message) { return std::unexpected(std::move(message)); }

// Both edges are inside, so 0 and 1 pass; NaN and infinities are refused.
Check check_point(const NormalizedPoint& point, std::string_view label) {
  const bool inside = std::isfinite(point.x) && std::isfinite(point.y) && point.x >= 0 &&
                      point.x <= 1 && point.y >= 0 && point.y <= 1;
  if (!inside) return fail(fmt::format("{} must be normalized inside 0..1", label));
  return {};
}

Check check_focus(const ExternalAction&, const ExternalAction::Focus& focus) {
  return check_point(focus.point, "focus point");
}

// The accessibilityAction rules come first and then fall through to the common ones, so a named
// action still needs a valid gesture id and hold.
Check check_click(const ExternalAction& action, const ExternalAction::Click& click) {
  const auto& id = action.id;
  if (auto done = check_point(click.point, "click point"); !done) return done;
  if (click.accessibility_action) {
    std::size_t count = 0;
    bool control = false;
    for_each_scalar(*click.accessibility_action, [&](char32_t c) {
      ++count;
      // A newline is tolerated in an action name, unlike in the printable text check used for
      // option labels.
      if (c != U'\n' && is_control(c)) control = true;
    });
    if (count < 1 || count > 240 || control)
      return fail("accessibilityAction must be an advertised name of 1..240 characters");
    if (click.method != ExternalClickMethod::Accessibility || click.click_count != 1 ||
        click.select_interaction_id || click.select_phase || click.option_label)
      return fail("accessibilityAction requires a single accessibility click without select metadata");
  }
  if (!is_stable_identifier(click.pointer_gesture_id))
    return fail(fmt::format("action {} pointerGestureId must be a stable identifier", id));
  if (click.click_count != 1 && click.click_count != 2)
    return fail(fmt::format("action {} clickCount must be 1 or 2", id));
  // The hold is checked for Accessibility clicks as well, although it adds nothing to their span.
  if (click.hold_ms < 20 || click.hold_ms > 2000)
    return fail(fmt::format("action {} holdMs must be 20..2000", id));
  // Id and phase come as a pair or not at all, and a label without them is refused under the same
  // message.
  const bool has_select = click.select_interaction_id.has_value();
  if (has_select != click.select_phase.has_value() || (!has_select && click.option_label))
    return fail(
        fmt::format("action {} selectInteractionId and selectPhase must be supplied together", id));
  if (!has_select) return {};
  if (!is_stable_identifier(*click.select_interaction_id))
    return fail(fmt::format("action {} selectInteractionId must be a stable identifier", id));
  if (click.click_count != 1)
    return fail(fmt::format("action {} select interaction clicks must have clickCount 1", id));
  if (click.method != ExternalClickMethod::Accessibility)
    return fail(fmt::format(
        "action {} select clicks require Accessibility delivery for exact option verification", id));
  // An option click must say which label it expects; any other phase must not carry one.
  if (*click.select_phase == ExternalSelectPhase::Option) {
    if (!click.option_label)
      return fail(fmt::format("action {} option click requires the exact optionLabel", id));
    return check_printable_text(*click.option_label, "optionLabel");
  }
  if (click.option_label)
    return fail(fmt::format("action {} optionLabel is valid only for the option click", id));
  return {};
}

Check check_drag(const ExternalAction& action, const ExternalAction::Drag& drag) {
  const auto& id = action.id;
  if (!is_stable_identifier(drag.pointer_gesture_id))
    return fail(fmt::format("action {} pointerGestureId must be a stable identifier", id));
  if (auto done = check_point(drag.from_point, "drag fromPoint"); !done) return done;
  if (auto done = check_point(drag.to_point, "drag toPoint"); !done) return done;
  // A difference above 0.001 on one axis is enough, so straight horizontal and vertical drags
  // pass. On a window 800 wide that is 0.8 of a unit.
  if (!(std::abs(drag.from_point.x - drag.to_point.x) > 0.001 ||
        std::abs(drag.from_point.y - drag.to_point.y) > 0.001))
    return fail(fmt::format("action {} drag endpoints must visibly differ", id));
  // This bound has to come before the offsets are built: it keeps the list to at most 626 entries.
  if (drag.duration_ms < 140 || drag.duration_ms > 5000)
    return fail(fmt::format("action {} durationMs must be 140..5000", id));
  // Rounding the step count up keeps each gap within 8 ms for the durations let through above. The
  // loop holds the spacing function to that limit if its formula changes.
  const auto offsets = drag_sample_offsets(drag.duration_ms);
  for (std::size_t i = 1; i < offsets.size(); ++i)
    if (offsets[i] - offsets[i - 1] > 8)
      return fail(fmt::format("action {} cannot be sampled at <=8ms", id));
  return {};
}

Check check_type_text(const ExternalAction& action, const ExternalAction::TypeText& type) {
  const auto& id = action.id;
  const auto count = scalar_count(type.text);
  if (count < 1 || count > 4000)
    return fail(fmt::format("action {} text must contain 1..{} characters", id, 4000));
  // The text carries its own length, so an embedded NUL is found instead of ending the search.
  if (type.text.find('\0') != std::string::npos)
    return fail(fmt::format("action {} text may not contain NUL", id));
  if (type.interval_ms < 8 || type.interval_ms > 250)
    return fail(fmt::format("action {} intervalMs must be 8..250", id));
  return {};
}

Check check_key(const ExternalAction& action, const ExternalAction::Key& key) {
  const auto& id = action.id;
  if (key.key_code > 127) return fail(fmt::format("action {} keyCode must be 0..127", id));
  if (key.hold_ms < 20 || key.hold_ms > 2000)
    return fail(fmt::format("action {} holdMs must be 20..2000", id));
  // One mark per modifier, indexed by the enumerator's value, so those values must stay within
  // 0..3.
  bool seen[4] = {};
  for (const auto modifier : key.modifiers) {
    auto& mark = seen[static_cast<int>(modifier)];
    if (mark) return fail(fmt::format("action {} repeats a key modifier", id));
    mark = true;
  }
  return {};
}

Check check_scroll(const ExternalAction& action, const ExternalAction::Scroll& scroll) {
  const auto& id = action.id;
  if (auto done = check_point(scroll.point, "scroll point"); !done) return done;
  // One axis may be zero; only a scroll that moves on neither is refused.
  if (scroll.delta_x == 0 && scroll.delta_y == 0)
    return fail(fmt::format("action {} scroll delta may not be zero", id));
  if (std::llabs(scroll.delta_x) > 20000 || std::llabs(scroll.delta_y) > 20000)
    return fail(fmt::format("action {} scroll delta exceeds 20000", id));
  if (scroll.duration_ms < 16 || scroll.duration_ms > 10000)
    return fail(fmt::format("action {} durationMs must be 16..10000", id));
  if (scroll.steps < 1 || scroll.steps > 240)
    return fail(fmt::format("action {} steps must be 1..240", id));
  return {};
}

}  // namespace

bool is_stable_identifier(std::string_view text) {
  // The empty check must precede front() and back(). The limit of 128 is in bytes, which equals
  // characters for text that passes the rest.
  if (text.empty() || text.size() > 128) return false;
  // Separators are allowed only inside: "a-b" passes, "-ab" and "ab." do not.
  if (!is_ascii_alnum(text.front()) || !is_ascii_alnum(text.back())) return false;
  for (const char c : text)
    if (!is_ascii_alnum(c) && c != '-' && c != '.' && c != ':' && c != '_') return false;
  return true;
}

std::expected<void, std::string> check_printable_text(std::string_view text, std::string_view field) {
  std::size_t count = 0;
  bool control = false;
  for_each_scalar(text, [&](char32_t c) {
    ++count;
    if (is_control(c)) control = true;
  });
  if (count < 1 || count > 240 || control)
    return fail(fmt::format("{} must contain 1..240 printable characters", field));
  return {};
}

// Time from the action's start to its end as validation counts it. Focus and Accessibility clicks
// take 0 because they hold nothing; the final branch is scroll.
std::uint64_t action_span_ms(const ExternalAction& action) {
  return std::visit(
      [](const auto& kind) -> std::uint64_t {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, ExternalAction::Focus>) {
          return 0;
        } else if constexpr (std::is_same_v<K, ExternalAction::Click>) {
          return kind.method == ExternalClickMethod::PidEvent ? kind.hold_ms : 0;
        } else if constexpr (std::is_same_v<K, ExternalAction::Drag>) {
          return kind.duration_ms;
        } else if constexpr (std::is_same_v<K, ExternalAction::TypeText>) {
          const auto count = scalar_count(kind.text);
          // Only the gaps between characters count: three characters at 35 ms take 70. The test
          // for one or fewer also keeps count - 1 from wrapping on empty text.
          return count <= 1 ? 0 : saturating_mul(count - 1, kind.interval_ms);
        } else if constexpr (std::is_same_v<K, ExternalAction::Key>) {
          return kind.hold_ms;
        } else {
          return kind.duration_ms;
        }
      },
      action.kind);
}

// Spreads samples over the duration, starting at 0 and ending exactly on it. For 140 ms there are
// 18 steps, and offset 1 is 140 / 18 = 7 after truncation. A zero duration gives the single offset
// 0, which also avoids dividing by zero.
std::vector<std::uint64_t> drag_sample_offsets(std::uint64_t duration_ms) {
  using Wide = unsigned __int128;
  // The wide type keeps both the added 7 here and the product in the loop from overflowing.
  const auto steps = static_cast<std::uint64_t>((static_cast<Wide>(duration_ms) + 7) / 8);
  std::vector<std::uint64_t> offsets;
  if (steps == 0) return {0};
  offsets.reserve(steps + 1);
  for (std::uint64_t i = 0; i <= steps; ++i)
    offsets.push_back(static_cast<std::uint64_t>(static_cast<Wide>(duration_ms) * i / steps));
  return offsets;
}

std::expected<void, std::string> validate_external_action(const ExternalAction& action,
                                                          std::uint64_t track_duration_ms) {
  const auto& id = action.id;
  if (!is_stable_identifier(id))
    return fail(fmt::format("action id '{}' is not a stable identifier", id));
  if (!is_stable_identifier(action.target_id))
    return fail(fmt::format("action {} targetId is not a stable identifier", id));
  // Starting exactly at the track's end is allowed, which suits an action with no span.
  if (action.at_ms > track_duration_ms)
    return fail(fmt::format("action {} starts after the track ends", id));
  const auto rules = std::visit(
      [&action](const auto& kind) -> Check {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, ExternalAction::Focus>) return check_focus(action, kind);
        else if constexpr (std::is_same_v<K, ExternalAction::Click>) return check_click(action, kind);
        else if constexpr (std::is_same_v<K, ExternalAction::Drag>) return check_drag(action, kind);
        else if constexpr (std::is_same_v<K, ExternalAction::TypeText>)
          return check_type_text(action, kind);
        else if constexpr (std::is_same_v<K, ExternalAction::Key>) return check_key(action, kind);
        else return check_scroll(action, kind);
      },
      action.kind);
  // The kind's ranges are settled before the span is worked out, so a bad hold or interval is
  // reported as such and not as an overrun.
  if (!rules) return rules;
  // In a 20000 ms track, a 90 ms key hold at 19950 ends at 20040 and is refused; at 19910 it ends
  // exactly on 20000 and passes.
  const auto end = saturating_add(action.at_ms, action_span_ms(action));
  if (end > track_duration_ms)
    return fail(fmt::format("action {} finishes at {}ms after the {}ms track ends", id, end,
                            track_duration_ms));
  return {};
}

}  // namespace fw::external_action
