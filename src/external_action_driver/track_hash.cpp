/*
 * Writes an action track and its resolved windows as compact JSON and hashes the two together with
 * SHA-256. Small builders return ordered JSON values that nest: points go into actions, targets
 * and actions into the track, and resolved windows into an array of their own. Keys come out in
 * the order they are assigned, so the order of the assignments is part of the hashed bytes;
 * moving, renaming or adding one changes the hash. The hash step joins two finished texts rather
 * than building one tree, so a caller that already holds the track JSON need not write it again.
 */
#include "external_action_driver/track_hash.h"

#include <openssl/evp.h>

#include <fmt/format.h>

#include "common/json.h"

namespace fw::external_action {

namespace {

using Doc = json::OrderedValue;

// An absent value keeps its key and becomes null, so a target without a window id still has
// "windowId":null and differs from one whose value is present but zero or empty.
template <class T>
Doc or_null(const std::optional<T>& value) {
  return value ? Doc(*value) : Doc(nullptr);
}

Doc point_json(const NormalizedPoint& point) {
  Doc doc = Doc::object();
  doc["x"] = point.x;
  doc["y"] = point.y;
  return doc;
}

Doc target_json(const ExternalTarget& target) {
  Doc doc = Doc::object();
  doc["id"] = target.id;
  doc["windowId"] = or_null(target.window_id);
  doc["expectedOwnerPid"] = or_null(target.expected_owner_pid);
  doc["expectedAppName"] = or_null(target.expected_app_name);
  doc["expectedTitleContains"] = or_null(target.expected_title_contains);
  return doc;
}

Doc action_json(const ExternalAction& action) {
  Doc doc = Doc::object();
  doc["type"] = type_name(action);
  doc["id"] = action.id;
  doc["atMs"] = action.at_ms;
  doc["targetId"] = action.target_id;
  // The four common keys are already in place, and the branch for the active kind appends its own
  // after them. There is no final else: a new kind without a branch here would compile and write
  // only the common keys, leaving its fields out of the hash.
  std::visit(
      [&doc](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, ExternalAction::Focus>) {
          doc["point"] = point_json(kind.point);
        } else if constexpr (std::is_same_v<K, ExternalAction::Click>) {
          doc["pointerGestureId"] = kind.pointer_gesture_id;
          doc["point"] = point_json(kind.point);
          doc["method"] = name_of(kind.method);
          doc["accessibilityAction"] = or_null(kind.accessibility_action);
          doc["clickCount"] = static_cast<std::uint64_t>(kind.click_count);
          doc["holdMs"] = kind.hold_ms;
          doc["selectInteractionId"] = or_null(kind.select_interaction_id);
          // The phase is an enumeration and must pass through name_of first, so or_null does not
          // fit and the null case is spelled out.
          doc["selectPhase"] =
              kind.select_phase ? Doc(name_of(*kind.select_phase)) : Doc(nullptr);
          doc["optionLabel"] = or_null(kind.option_label);
        } else if constexpr (std::is_same_v<K, ExternalAction::Drag>) {
          doc["pointerGestureId"] = kind.pointer_gesture_id;
          doc["fromPoint"] = point_json(kind.from_point);
          doc["toPoint"] = point_json(kind.to_point);
          doc["durationMs"] = kind.duration_ms;
        } else if constexpr (std::is_same_v<K, ExternalAction::TypeText>) {
          doc["text"] = kind.text;
          doc["intervalMs"] = kind.interval_ms;
        } else if constexpr (std::is_same_v<K, ExternalAction::Key>) {
          doc["keyCode"] = static_cast<std::uint64_t>(kind.key_code);
          // An empty list is written as [], not null, and the modifiers keep the order they have
          // in the action, so the same keys in another order hash differently.
          Doc modifiers = Doc::array();
          for (const auto modifier : kind.modifiers) modifiers.push_back(name_of(modifier));
          doc["modifiers"] = std::move(modifiers);
          doc["holdMs"] = kind.hold_ms;
        } else if constexpr (std::is_same_v<K, ExternalAction::Scroll>) {
          doc["point"] = point_json(kind.point);
          // Signed, because a delta can be negative: -120 must stay -120, which the unsigned cast
          // used for steps would not allow.
          doc["deltaX"] = static_cast<std::int64_t>(kind.delta_x);
          doc["deltaY"] = static_cast<std::int64_t>(kind.delta_y);
          doc["durationMs"] = kind.duration_ms;
          doc["steps"] = static_cast<std::uint64_t>(kind.steps);
        }
      },
      action.kind);
  return doc;
}

// Holds the facts of the window that was found, not the expectations target_json writes, so a
// moved or retitled window changes the hash while the track JSON stays the same.
Doc resolved_json(const ResolvedExternalTarget& target) {
  Doc bounds = Doc::object();
  bounds["x"] = target.bounds.x;
  bounds["y"] = target.bounds.y;
  bounds["width"] = target.bounds.width;
  bounds["height"] = target.bounds.height;
  Doc doc = Doc::object();
  doc["id"] = target.id;
  doc["windowId"] = static_cast<std::uint64_t>(target.window_id);
  doc["ownerPid"] = static_cast<std::int64_t>(target.owner_pid);
  doc["appName"] = target.app_name;
  doc["title"] = target.title;
  doc["bounds"] = std::move(bounds);
  return doc;
}

}  // namespace

std::string external_action_track_json(const ExternalActionTrack& track) {
  Doc doc = Doc::object();
  doc["schemaVersion"] = track.schema_version;
  doc["id"] = track.id;
  doc["durationMs"] = track.duration_ms;
  doc["failurePolicy"] = name_of(track.failure_policy);
  doc["pointerControl"] = name_of(track.pointer_control);
  doc["allowPointerTakeover"] = track.allow_pointer_takeover;
  Doc targets = Doc::array();
  for (const auto& target : track.targets) targets.push_back(target_json(target));
  doc["targets"] = std::move(targets);
  Doc actions = Doc::array();
  for (const auto& action : track.actions) actions.push_back(action_json(action));
  doc["actions"] = std::move(actions);
  return json::write(doc, json::Style::Compact);
}

std::string resolved_targets_json(std::span<const ResolvedExternalTarget> resolved) {
  Doc targets = Doc::array();
  for (const auto& target : resolved) targets.push_back(resolved_json(target));
  return json::write(targets, json::Style::Compact);
}

std::string external_action_track_hash(const std::string& track_json,
                                        std::span<const ResolvedExternalTarget> resolved) {
  std::string document;
  // The fixed parts take 29 bytes, which 40 covers; 256 per target is only an estimate, and a
  // longer title just makes the string grow.
  document.reserve(track_json.size() + 256 * resolved.size() + 40);
  document += "{\"track\":";
  document += track_json;
  document += ",\"resolvedTargets\":";
  document += resolved_targets_json(resolved);
  document += '}';

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  EVP_Digest(document.data(), document.size(), digest, &digest_size, EVP_sha256(), nullptr);
  std::string hash = "sha256-";
  // Two digits per byte keep leading zeros (10 becomes "0a"), so 32 bytes always give 64 digits.
  for (unsigned int i = 0; i < digest_size; ++i) hash += fmt::format("{:02x}", digest[i]);
  return hash;
}

std::string external_action_track_hash(const ExternalActionTrack& track,
                                        std::span<const ResolvedExternalTarget> resolved) {
  return external_action_track_hash(external_action_track_json(track), resolved);
}

}  // namespace fw::external_action
