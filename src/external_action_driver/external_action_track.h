// Records of an agent's external action track: the targets (other applications' windows), the timed
// actions, and the arguments of the choreography bridge commands. Plain values: a track owns its
// targets and actions, an action its texts and modifiers. Times are whole milliseconds; points are
// normalized to a window's frame (0 left/top, 1 right/bottom).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace fw::external_action {

inline constexpr const char* kExternalActionSchema = "framewell.external-actions/v1";

enum class ExternalFailurePolicy { Stop, Continue };
enum class ExternalPointerControl { Background, Exclusive };
enum class ExternalClickMethod { Accessibility, PidEvent };
enum class ExternalSelectPhase { Trigger, Option };
enum class ExternalKeyModifier { Shift, Control, Option, Command };

// The JSON names, in index order.
const char* name_of(ExternalFailurePolicy value);
const char* name_of(ExternalPointerControl value);
const char* name_of(ExternalClickMethod value);
const char* name_of(ExternalSelectPhase value);
const char* name_of(ExternalKeyModifier value);

struct NormalizedPoint {
  double x = 0;
  double y = 0;
};

struct ExternalTarget {
  std::string id;
  std::optional<std::uint32_t> window_id;
  std::optional<std::int32_t> expected_owner_pid;
  std::optional<std::string> expected_app_name;
  std::optional<std::string> expected_title_contains;
};

// One timed step. The three common fields lead every variant; `kind` holds the variant's own fields.
struct ExternalAction {
  struct Focus {
    NormalizedPoint point;
  };
  struct Click {
    std::string pointer_gesture_id;
    NormalizedPoint point;
    ExternalClickMethod method = ExternalClickMethod::Accessibility;
    std::optional<std::string> accessibility_action;
    std::uint8_t click_count = 1;
    std::uint64_t hold_ms = 90;
    std::optional<std::string> select_interaction_id;
    std::optional<ExternalSelectPhase> select_phase;
    std::optional<std::string> option_label;
  };
  struct Drag {
    std::string pointer_gesture_id;
    NormalizedPoint from_point;
    NormalizedPoint to_point;
    std::uint64_t duration_ms = 0;
  };
  struct TypeText {
    std::string text;
    std::uint64_t interval_ms = 35;
  };
  struct Key {
    std::uint16_t key_code = 0;
    std::vector<ExternalKeyModifier> modifiers;
    std::uint64_t hold_ms = 55;
  };
  struct Scroll {
    NormalizedPoint point;
    std::int32_t delta_x = 0;
    std::int32_t delta_y = 0;
    std::uint64_t duration_ms = 360;
    std::uint16_t steps = 18;
  };
  using Kind = std::variant<Focus, Click, Drag, TypeText, Key, Scroll>;

  std::string id;
  std::uint64_t at_ms = 0;  // ms after the track's start
  std::string target_id;    // the `id` of an ExternalTarget of the same track
  Kind kind;
};

// The JSON "type" name of an action's variant.
const char* type_name(const ExternalAction& action);

struct ExternalActionTrack {
  std::string schema_version;
  std::string id;
  std::uint64_t duration_ms = 0;
  ExternalFailurePolicy failure_policy = ExternalFailurePolicy::Stop;
  ExternalPointerControl pointer_control = ExternalPointerControl::Background;
  bool allow_pointer_takeover = false;
  std::vector<ExternalTarget> targets;
  std::vector<ExternalAction> actions;  // authored order
};

// Arguments of "external-action-choreography-preflight".
struct PreflightArgs {
  ExternalActionTrack track;
};

// Arguments of "external-action-choreography-start".
struct StartArgs {
  std::uint64_t start_epoch_ms = 0;  // Unix ms of the track's time 0
  std::string expected_track_hash;
  ExternalActionTrack track;
};

// Arguments of "external-action-choreography-status" and "-cancel".
struct JobArgs {
  std::string job_id;
};

}  // namespace fw::external_action
