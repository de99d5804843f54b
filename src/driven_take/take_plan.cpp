/*
 * Checks a take's step list and turns its target arguments into a keyboard target and a capture
 * description, with every refusal returned as text. Step validation walks the list in order and
 * stops at the first fault. The keyboard side has two stages: require_keyboard_target picks a
 * window id from the arguments alone, then resolve_keyboard_target looks that id up to find the
 * owning process. resolve_take_capture works apart from both and derives a scale and a label.
 * Displays, windows and window scales are read through TakeSources, so a caller can substitute its
 * own lists.
 */
#include "driven_take/take_plan.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "common/utf8.h"
#include "driven_take/key_chord.h"

namespace fw::driven_take {
namespace {

// The {} takes the action name. The text goes through fmt::runtime, so the compiler does not check
// the placeholder against the argument in point_rule; a second placeholder would throw when
// formatted.
constexpr std::string_view kInheritedPoint =
    "step 0 is a {} with no x/y; the first pointer step must name a global screen point rather than "
    "inheriting wherever the mouse happens to be";

bool is_pointer_action(const std::string& action) {
  return action == "move" || action == "click" || action == "rightClick" || action == "doubleClick" ||
         action == "scroll";
}

// Nothing but Unicode white space (malformed bytes count as text).
bool is_blank(std::string_view text) {
  // Advances by the decoded byte length, since a white space character may take several bytes.
  // Empty text never enters the loop and counts as blank.
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = utf8::decode_at(text, at);
    if (!decoded || !utf8::is_unicode_space(decoded->first)) return false;
    at += decoded->second;
  }
  return true;
}

// The test for step 0 comes first, so an opening click with only x gets the inherited-point text
// and not the "only one of x/y" text. At a later index, leaving out both coordinates is accepted.
std::optional<std::string> point_rule(const DrivenTakeStep& step, std::size_t i) {
  const bool has_x = step.x.has_value();
  const bool has_y = step.y.has_value();
  if (i == 0 && !(has_x && has_y)) return fmt::format(fmt::runtime(kInheritedPoint), step.action);
  if (has_x != has_y) return fmt::format("step {} names only one of x/y; give both or neither", i);
  return std::nullopt;
}

std::optional<std::string> check_step(const DrivenTakeStep& step, std::size_t i) {
  const std::string& a = step.action;
  // value_or(0) treats a missing scrollY and an explicit 0 alike. This runs before the point rule,
  // so an opening scroll that lacks both an amount and a point is reported for its amount.
  if (a == "scroll" && step.scroll_y.value_or(0) == 0) return fmt::format("step {} is a scroll with no scrollY", i);
  if (is_pointer_action(a)) return point_rule(step, i);
  if (a == "drag") {
    // The presence test must come first, because the lambda dereferences the optional. A drag
    // needs all four values at any index; unlike a click it cannot leave out its starting point.
    const auto finite = [](const std::optional<double>& v) { return v && std::isfinite(*v); };
    if (!(finite(step.x) && finite(step.y) && finite(step.to_x) && finite(step.to_y))) {
      return fmt::format("step {} drag requires finite x/y and toX/toY", i);
    }
    return std::nullopt;
  }
  if (a == "key") {
    // Blank text is caught before parsing so that it gets the "no key" message. A chord that fails
    // to parse carries the parser's own text behind the step number.
    if (!step.key || is_blank(*step.key)) return fmt::format("step {} is a key press with no key", i);
    if (auto chord = parse_key_chord(*step.key); !chord) return fmt::format("step {}: {}", i, chord.error());
    return std::nullopt;
  }
  if (a == "type") {
    // Only emptiness is refused: a single space is something to type, whereas a key of spaces
    // names no key.
    if (!step.text || step.text->empty()) return fmt::format("step {} is a type step with no text", i);
    return std::nullopt;
  }
  if (a == "wait") return std::nullopt;
  return fmt::format(
      "step {} has unknown action '{}'; expected move, click, rightClick, doubleClick, key, type, scroll or wait", i,
      a);
}

// The pointer refers into the caller's vector and is valid only while that vector lives unchanged.
// An index past the end gives null.
const capture::DisplayInfo* display_at(const std::vector<capture::DisplayInfo>& displays, std::size_t index) {
  return index < displays.size() ? &displays[index] : nullptr;
}

// The finite test is what rejects infinity, which would pass the comparison with 1.0.
bool usable_scale(double scale) { return std::isfinite(scale) && scale >= 1.0; }

}  // namespace

std::string shortest_decimal(double value) {
  // The shortest form of a double takes at most 24 characters, so 64 leaves room to spare.
  // to_chars writes no terminator, hence the string is built from the two pointers.
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

std::optional<std::string> validate_take_steps(const std::vector<DrivenTakeStep>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (auto error = check_step(steps[i], i)) return error;
  }
  return std::nullopt;
}

std::expected<std::optional<std::uint32_t>, std::string> require_keyboard_target(
    const std::vector<DrivenTakeStep>& steps, std::optional<std::uint32_t> input_target_id,
    std::optional<std::uint32_t> target_id) {
  bool needs_keys = false;
  for (const auto& step : steps) needs_keys = needs_keys || step.action == "key" || step.action == "type";
  // An empty optional is a success meaning that no keyboard target is needed; a refusal is the
  // unexpected value.
  if (!needs_keys) return std::optional<std::uint32_t>{};
  // The explicit input target wins over the recorded window: with ids 5 and 6 the result is 5.
  if (input_target_id) return input_target_id;
  if (target_id) return target_id;
  return std::unexpected(std::string(
      "Keyboard steps require inputTargetId (or a window capture targetId) from recording_list_sources. "
      "Area/display captures must name the app window that should receive input; keyboard input is never "
      "sent to an unbound foreground app."));
}

std::expected<std::optional<KeyboardTarget>, std::string> resolve_keyboard_target(
    std::optional<std::uint32_t> window_id, const TakeSources& sources) {
  // Returning before the window list is read means that a failing list cannot refuse a take
  // without keyboard steps.
  if (!window_id) return std::optional<KeyboardTarget>{};
  auto windows = sources.windows();
  if (!windows) return std::unexpected(std::move(windows.error()));
  for (const auto& window : *windows) {
    // A window with the right id but no owner pid of at least 1 is passed over, and so ends in the
    // same refusal as an id that is not listed.
    if (window.id == *window_id && window.owner_pid >= 1) {
      return std::optional<KeyboardTarget>(KeyboardTarget{window.app_name, window.owner_pid});
    }
  }
  return std::unexpected(
      fmt::format("Keyboard inputTargetId {} is no longer available; refresh recording_list_sources", *window_id));
}

std::expected<TakeCapture, std::string> resolve_take_capture(const recording::AgentRecordingStartArgs& fields,
                                                             const TakeSources& sources) {
  const auto displays = sources.displays();
  if (fields.target_id) {
    const std::uint32_t id = *fields.target_id;
    auto windows = sources.windows();
    if (!windows) return std::unexpected(std::move(windows.error()));
    const auto scales = sources.scales(*windows);
    // Points into the windows list above, which therefore has to stay alive until the label has
    // been formatted.
    const capture::CaptureTarget* window = nullptr;
    for (const auto& w : *windows) {
      if (w.id == id) {
        window = &w;
        break;
      }
    }
    // These refusals must keep their order: the window is dereferenced for its bounds, and the
    // bounds are needed to find the display whose scale may be used below.
    if (window == nullptr) return std::unexpected(fmt::format("targetId {} is not a recordable window", id));
    if (!window->bounds) return std::unexpected(fmt::format("targetId {} reports no bounds", id));
    const auto index = capture::display_of(*window->bounds, displays);
    if (!index) return std::unexpected(fmt::format("targetId {} is not on any display", id));
    // The window's own scale comes first, then its display's, then 1.0. A window listed at 3.0 on
    // a 2.0 display gives 3.0; with no entry of its own and a NaN display scale it gives 1.0.
    double scale = 1.0;
    if (const auto own = scales.find(id); own != scales.end() && usable_scale(own->second)) {
      scale = own->second;
    } else if (usable_scale(displays[*index].scale_factor)) {
      scale = displays[*index].scale_factor;
    }
    return TakeCapture{scale, fmt::format("window \"{}\" at ({}, {}) on display {}", window->title,
                                          shortest_decimal(window->bounds->x), shortest_decimal(window->bounds->y),
                                          *index)};
  }
  if (fields.area) {
    const auto index = capture::display_of(*fields.area, displays);
    if (!index) return std::unexpected(std::string("the requested area is not contained by any display"));
    return TakeCapture{displays[*index].scale_factor,
                       fmt::format("area at ({}, {}) on display {}", shortest_decimal(fields.area->x),
                                   shortest_decimal(fields.area->y), *index)};
  }
  if (fields.display_index) {
    const auto* display = display_at(displays, *fields.display_index);
    if (display == nullptr) return std::unexpected(fmt::format("displayIndex {} does not exist", *fields.display_index));
    return TakeCapture{display->scale_factor, fmt::format("display {}", *fields.display_index)};
  }
  if (displays.empty()) return std::unexpected(std::string("no recordable display is available"));
  // The strict comparison below keeps the lower index on a tie.
  std::size_t best = 0;
  for (std::size_t i = 1; i < displays.size(); ++i) {
    const auto pixels = [](const capture::DisplayInfo& d) {
      // Widens before multiplying, so that the product is computed in 64 bits. For 2880x1800
      // against 3840x2160 the counts are 5,184,000 and 8,294,400, and the second display wins.
      return static_cast<std::uint64_t>(d.pixel_width) * d.pixel_height;
    };
    if (pixels(displays[i]) > pixels(displays[best])) best = i;
  }
  return TakeCapture{displays[best].scale_factor, fmt::format("default display {}", best)};
}

}  // namespace fw::driven_take
