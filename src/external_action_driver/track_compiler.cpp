/*
 * Turns an agent's track into a bound and timed schedule, or stops at the first broken rule and
 * returns its message. Control runs in one fixed order: rules on the track as a whole, ending with
 * the trust query, then the binding of each target to a live window, then the check and placement
 * of each action, and last a stable sort. The select pairs and overlaps are judged after that sort
 * and rely on it. The order also decides which message an agent sees when a track breaks several
 * rules at once.
 */
#include "external_action_driver/track_compiler.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "common/record_reader.h"
#include "external_action_driver/action_rules.h"
#include "external_action_driver/track_hash.h"
#include "external_action_driver/unicode_lower.h"

namespace fw::external_action {

namespace {

using Compiled = std::expected<CompiledExternalActionTrack, std::string>;

// Returns a bare std::unexpected, which converts to the caller's std::expected whatever its value
// type, so the void checks and the functions with a result can share it.
std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

// Both sides must reach the minimum, and the limit itself counts: 50 by 50 passes, 49.9 by 300
// does not. A NaN side fails as well, since comparing it gives false.
bool is_actionable_size(const CaptureArea& bounds) {
  return bounds.width >= kMinActionableSide && bounds.height >= kMinActionableSide;
}

// Folds only A to Z, byte by byte, so "TEXTEDIT" equals "TextEdit" while accented letters must
// match exactly. The length test also keeps b[i] in range.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// `Some("text")` or `None`, as the search messages show an expectation.
std::string some_or_none(const std::optional<std::string>& value) {
  return value ? fmt::format("Some({})", json::debug_quoted(*value)) : std::string("None");
}

// Maps a point given as fractions of the window to screen coordinates: x 0.75 in a window at 100
// with width 800 gives 700. Kinds other than focus, click and scroll give nullopt. The caller
// validates the action first, so the fractions already lie inside 0..1.
std::optional<std::pair<double, double>> screen_point_of(const ExternalAction& action,
                                                         const CaptureArea& bounds) {
  const NormalizedPoint* point = nullptr;
  if (const auto* focus = std::get_if<ExternalAction::Focus>(&action.kind)) point = &focus->point;
  if (const auto* click = std::get_if<ExternalAction::Click>(&action.kind)) point = &click->point;
  if (const auto* scroll = std::get_if<ExternalAction::Scroll>(&action.kind)) point = &scroll->point;
  if (!point) return std::nullopt;
  return std::pair{bounds.x + point->x * bounds.width, bounds.y + point->y * bounds.height};
}

// The sum saturates instead of wrapping. A wrapped end would be a small number, and the overlap
// check would then let the next action start in the middle of this one.
std::uint64_t end_of(const ExternalAction& action) {
  const auto span = action_span_ms(action);
  const auto max = std::numeric_limits<std::uint64_t>::max();
  return action.at_ms > max - span ? max : action.at_ms + span;
}

std::expected<void, std::string> check_track(const ExternalActionTrack& track,
                                             std::size_t track_json_bytes,
                                             const AccessibilityTrustQuery& is_trusted) {
  if (track.schema_version != kExternalActionSchema)
    return fail(fmt::format("schemaVersion must be {}", kExternalActionSchema));
  if (!is_stable_identifier(track.id))
    return fail("external action track id must be a stable identifier");
  if (track.pointer_control == ExternalPointerControl::Exclusive && !track.allow_pointer_takeover)
    return fail(
        "pointerControl 'exclusive' moves the real cursor for the whole take. Tell the user it "
        "will take the pointer for roughly the track duration and that they should leave the mouse "
        "alone, then resend with allowPointerTakeover=true. Framewell never infers this.");
  if (track.duration_ms < 1 || track.duration_ms > kMaxTrackDurationMs)
    return fail(fmt::format("durationMs must be 1..{}", kMaxTrackDurationMs));
  if (track.targets.empty() || track.targets.size() > kMaxTargets)
    return fail(fmt::format("targets must contain 1..{} items", kMaxTargets));
  if (track.actions.empty() || track.actions.size() > kMaxActions)
    return fail(fmt::format("actions must contain 1..{} items", kMaxActions));
  if (track_json_bytes > kMaxTrackJsonBytes)
    return fail("external action track exceeds the 2 MiB safety limit");
  // An empty std::function throws when called, so it is tested before the call. The query runs
  // after the other track rules have passed, and an answer such as 2 is refused like 0.
  if (!is_trusted || is_trusted() != 1)
    return fail(
        "Accessibility permission is required for external action choreography; Framewell will "
        "not request it or open System Settings during an unattended take");
  return {};
}

std::expected<ResolvedExternalTarget, std::string> bind_target(
    const ExternalTarget& target, std::span<const CaptureTarget> windows,
    std::unordered_set<std::string>& target_ids, std::unordered_set<std::uint32_t>& window_ids) {
  const auto& id = target.id;
  if (!is_stable_identifier(id)) return fail(fmt::format("target id '{}' is not stable", id));
  if (!target_ids.insert(id).second) return fail(fmt::format("duplicate target id: {}", id));
  // Both expectation texts are checked before the search uses them. An empty title would otherwise
  // be found inside every window title.
  if (target.expected_app_name)
    if (auto done = check_printable_text(*target.expected_app_name, "expectedAppName"); !done)
      return fail(done.error());
  if (target.expected_title_contains)
    if (auto done = check_printable_text(*target.expected_title_contains, "expectedTitleContains");
        !done)
      return fail(done.error());
  auto found = resolve_external_target(target, windows);
  if (!found) return fail(found.error());
  const CaptureTarget& window = **found;
  // Compares the resolved window, not the way it was named: one target may give the number and
  // another the app name, and both can end at the same window.
  if (!window_ids.insert(window.id).second)
    return fail(fmt::format("windowId {} is targeted more than once", window.id));
  if (!window.bounds) return fail(fmt::format("target {} window does not expose live screen bounds", id));
  // A window found by number has not passed the filter of the name search, so owner and size are
  // tested here, after the line above has made sure that bounds can be dereferenced.
  if (window.owner_pid < 1 || !is_actionable_size(*window.bounds))
    return fail(fmt::format("target {} window is not safely actionable", id));
  if (target.expected_owner_pid && *target.expected_owner_pid != window.owner_pid)
    return fail(fmt::format("target {} owner PID changed", id));
  // Stricter than the search, which ignores case: "TEXTEDIT" finds the window of "TextEdit" and is
  // then refused here. The title test below is exact in the same way.
  if (target.expected_app_name && *target.expected_app_name != window.app_name)
    return fail(fmt::format("target {} app name changed", id));
  if (target.expected_title_contains &&
      window.title.find(*target.expected_title_contains) == std::string::npos)
    return fail(fmt::format("target {} window title changed", id));
  return ResolvedExternalTarget{id, window.id, window.owner_pid, window.app_name, window.title,
                                *window.bounds};
}

// Returns a non-null pointer only when the optional holds a value, so callers may dereference
// twice. It points into the compiled action and lives no longer than that.
const std::optional<std::string>* select_id_of(const CompiledExternalAction& compiled) {
  const auto* click = std::get_if<ExternalAction::Click>(&compiled.action.kind);
  return click && click->select_interaction_id ? &click->select_interaction_id : nullptr;
}

std::expected<void, std::string> check_select_interactions(
    const std::vector<CompiledExternalAction>& schedule) {
  // Keeps the ids in order of first appearance, because the map has no fixed order and the first
  // failing id decides the message.
  std::vector<std::string> order;
  std::unordered_map<std::string, std::vector<const CompiledExternalAction*>> groups;
  for (const auto& compiled : schedule) {
    const auto* select_id = select_id_of(compiled);
    if (!select_id) continue;
    auto& group = groups[**select_id];
    if (group.empty()) order.push_back(**select_id);
    group.push_back(&compiled);
  }
  for (const auto& select_id : order) {
    const auto& group = groups[select_id];
    if (group.size() != 2)
      return fail(fmt::format("select interaction {} must contain exactly two authored clicks",
                              select_id));
    const auto& first = *group[0];
    const auto& second = *group[1];
    // std::get cannot throw here, since select_id_of lets nothing but clicks into a group.
    const auto& trigger = std::get<ExternalAction::Click>(first.action.kind);
    const auto& option = std::get<ExternalAction::Click>(second.action.kind);
    const auto gap = second.action.at_ms - first.action.at_ms;  // schedule order: never negative
    if (trigger.select_phase != ExternalSelectPhase::Trigger ||
        option.select_phase != ExternalSelectPhase::Option ||
        first.action.target_id != second.action.target_id || gap < 250 || gap > 4000)
      return fail(fmt::format(
          "select interaction {} must visibly open its trigger, then click one exact option "
          "250..4000ms later in the same target",
          select_id));
  }
  return {};
}

// Comparing neighbours is enough in a sorted schedule: if each action starts at or after the end
// of the one before, it also starts after all earlier ends. Touching is allowed, so a span from
// 100 to 190 may be followed by an action at 190.
std::expected<void, std::string> check_overlaps(const std::vector<CompiledExternalAction>& schedule) {
  for (std::size_t i = 1; i < schedule.size(); ++i) {
    const auto& earlier = schedule[i - 1].action;
    const auto& later = schedule[i].action;
    const auto earlier_end = end_of(earlier);
    if (later.at_ms < earlier_end)
      return fail(fmt::format("action {} overlaps {} by {}ms", later.id, earlier.id,
                              earlier_end - later.at_ms));
  }
  return {};
}

}  // namespace

std::expected<const CaptureTarget*, std::string> resolve_external_target(
    const ExternalTarget& target, std::span<const CaptureTarget> windows) {
  // A window number settles the search alone; bind_target compares the expected names afterwards.
  if (target.window_id) {
    for (const auto& window : windows)
      if (window.id == *target.window_id) return &window;
    return fail(fmt::format(
        "target {} windowId {} is no longer visible; enumerate sources and recompile", target.id,
        *target.window_id));
  }
  if (!target.expected_app_name && !target.expected_title_contains)
    return fail(fmt::format(
        "target {} needs a windowId, or an expectedAppName/expectedTitleContains to find one by",
        target.id));
  std::optional<std::string> title_lower;
  if (target.expected_title_contains) title_lower = unicode_lower(*target.expected_title_contains);
  const CaptureTarget* match = nullptr;
  std::size_t matches = 0;
  for (const auto& window : windows) {
    if (!window.is_window || window.owner_pid < 1 || !window.bounds ||
        !is_actionable_size(*window.bounds))
      continue;
    if (target.expected_app_name && !ascii_iequal(window.app_name, *target.expected_app_name))
      continue;
    if (title_lower && unicode_lower(window.title).find(*title_lower) == std::string::npos) continue;
    // Keeps the first match but goes on counting, so that an ambiguous target can report how many
    // windows fit.
    if (matches++ == 0) match = &window;
  }
  if (matches == 1) return match;
  const auto app = some_or_none(target.expected_app_name);
  const auto title = some_or_none(target.expected_title_contains);
  if (matches == 0)
    return fail(fmt::format(
        "target {} matched no live window (appName {}, title containing {}); open it first",
        target.id, app, title));
  return fail(fmt::format(
      "target {} matched {} live windows (appName {}, title containing {}); add "
      "expectedTitleContains to say which",
      target.id, matches, app, title));
}

Compiled compile_external_action_track(ExternalActionTrack track, std::span<const CaptureTarget> windows,
                                       const AccessibilityTrustQuery& is_trusted) {
  // Serialized once, before any check: the size rule measures this text and the hash at the end
  // seals the same text.
  const auto track_json = external_action_track_json(track);
  if (auto done = check_track(track, track_json.size(), is_trusted); !done) return fail(done.error());

  CompiledExternalActionTrack compiled;
  std::unordered_set<std::string> target_ids;
  std::unordered_set<std::uint32_t> window_ids;
  compiled.resolved_targets.reserve(track.targets.size());
  for (const auto& target : track.targets) {
    auto resolved = bind_target(target, windows, target_ids, window_ids);
    if (!resolved) return fail(resolved.error());
    compiled.resolved_targets.push_back(std::move(*resolved));
  }

  std::unordered_map<std::string, const ResolvedExternalTarget*> by_target_id;
  // The map holds pointers into resolved_targets, so nothing may be added to that vector from here
  // on; growth would leave them dangling.
  for (const auto& resolved : compiled.resolved_targets) by_target_id.emplace(resolved.id, &resolved);
  std::unordered_set<std::string> action_ids;
  compiled.actions.reserve(track.actions.size());
  for (std::size_t ordinal = 0; ordinal < track.actions.size(); ++ordinal) {
    const auto& action = track.actions[ordinal];
    if (auto done = validate_external_action(action, track.duration_ms); !done)
      return fail(done.error());
    if (!action_ids.insert(action.id).second)
      return fail(fmt::format("duplicate action id: {}", action.id));
    const auto target = by_target_id.find(action.target_id);
    if (target == by_target_id.end())
      return fail(fmt::format("action {} references unknown target {}", action.id, action.target_id));
    compiled.actions.push_back(CompiledExternalAction{
        ordinal, action, *target->second, screen_point_of(action, target->second->bounds)});
  }

  // Stability matters for equal times: an instant action authored before a 90 ms click at the same
  // atMs passes the overlap check, while the reverse order fails it.
  std::stable_sort(compiled.actions.begin(), compiled.actions.end(),
                   [](const auto& a, const auto& b) { return a.action.at_ms < b.action.at_ms; });
  if (auto done = check_select_interactions(compiled.actions); !done) return fail(done.error());
  if (auto done = check_overlaps(compiled.actions); !done) return fail(done.error());

  compiled.track_hash = external_action_track_hash(track_json, compiled.resolved_targets);
  // The move comes last because the loops above read the track by reference.
  compiled.track = std::move(track);
  return compiled;
}

}  // namespace fw::external_action
