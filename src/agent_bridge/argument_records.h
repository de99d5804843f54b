// The argument records of the native agent commands, read from a request's "args" (an object by key
// or an array by position). Readers check shape and type only and apply the defaults; they keep no
// state and run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/capture_area.h"
#include "common/json.h"
#include "common/record_reader.h"

namespace fw::agent_bridge {

using json::Read;

// ---- Nested values ----------------------------------------------------------------------------

enum class PointerCoordinateSpace { Capture, Screen, Normalized };
enum class PointerEventType { Position, MouseDown, MouseUp, Click };
enum class PointerEasing { Linear, EaseInOut, Natural };
enum class PointerPathShape { Natural, Direct };

Read<PointerCoordinateSpace> deserialize_pointer_coordinate_space(const json::Value& value);
Read<PointerEventType> deserialize_pointer_event_type(const json::Value& value);
Read<PointerEasing> deserialize_pointer_easing(const json::Value& value);
Read<PointerPathShape> deserialize_pointer_path_shape(const json::Value& value);

struct DragPoint {  // refuses foreign keys
  double x = 0, y = 0;
  static Read<DragPoint> read_json(const json::Value& value);
};

struct AgentActivityBeat {  // ignores foreign keys
  std::uint64_t at_ms = 0;
  std::string label;
  static Read<AgentActivityBeat> read_json(const json::Value& value);
};

struct AgentPointerPoint {  // ignores foreign keys
  double x = 0, y = 0;
  static Read<AgentPointerPoint> read_json(const json::Value& value);
};
Read<std::vector<AgentPointerPoint>> deserialize_pointer_points(const json::Value& value);

struct AgentPointerChoreographyGestureArgs {  // ignores foreign keys; times in ms
  std::string id;
  std::uint64_t at_ms = 0;  // after the choreography's start
  std::vector<AgentPointerPoint> points;
  std::uint64_t duration_ms = 0;
  PointerEasing easing = PointerEasing::Natural;
  PointerPathShape path_shape = PointerPathShape::Natural;
  std::uint64_t lead_in_ms = 0;
  std::uint64_t settle_before_click_ms = 100;
  std::uint64_t click_hold_ms = 110;
  std::uint64_t pause_after_ms = 300;
  bool click_at_end = false;
  bool drag_from_start = false;
  std::optional<std::string> revisit_reason;
  std::optional<std::string> route_reason;
  std::optional<std::string> pause_reason;
  static Read<AgentPointerChoreographyGestureArgs> read_json(const json::Value& value);
};
Read<std::vector<AgentPointerChoreographyGestureArgs>> deserialize_pointer_gesture_args(const json::Value& value);

// ---- Input, window and status commands ----------------------------------------------------------

struct AgentKeyArgs {
  std::uint16_t key_code = 0;
  std::optional<std::string> key_char;
  std::uint32_t modifiers = 0;
  std::uint64_t hold_ms = 90;
  static Read<AgentKeyArgs> read_json(const json::Value& value);
};

struct AgentPostKeyArgs {
  std::int32_t pid = 0;
  std::string chord;
  std::uint64_t hold_ms = 90;
  static Read<AgentPostKeyArgs> read_json(const json::Value& value);
};

struct AgentPostTextArgs {
  std::int32_t pid = 0;
  std::string text;
  std::uint64_t interval_ms = 55;
  static Read<AgentPostTextArgs> read_json(const json::Value& value);
};

struct AgentPostClickArgs {
  std::int32_t pid = 0;
  double x = 0, y = 0;
  std::int32_t click_count = 1;
  bool right = false;
  static Read<AgentPostClickArgs> read_json(const json::Value& value);
};

struct AgentPostDragArgs {
  std::int32_t pid = 0;
  DragPoint from, to;
  std::uint64_t duration_ms = 400;
  static Read<AgentPostDragArgs> read_json(const json::Value& value);
};

struct AgentAxPressArgs {
  std::int32_t pid = 0;
  double x = 0, y = 0;
  static Read<AgentAxPressArgs> read_json(const json::Value& value);
};

struct AgentClickProbeArgs {
  std::int32_t pid = 0;
  double x = 0, y = 0;
  static Read<AgentClickProbeArgs> read_json(const json::Value& value);
};

struct AgentShadowPointerArgs {
  std::uint64_t start_epoch_ms = 0;
  AgentPointerPoint origin;
  std::vector<AgentPointerChoreographyGestureArgs> gestures;
  static Read<AgentShadowPointerArgs> read_json(const json::Value& value);
};

struct AgentUiViewArgs {  // ignores foreign keys; an array holds at most these five, in this order
  std::vector<std::string> windows;             // name filters
  bool controls = true;                         // read other applications' Accessibility controls
  bool include_offscreen = false;               // also list windows that are not on screen
  std::optional<CaptureArea> controls_within;   // points; null counts as absent
  bool exact_backing_scale = true;
  static Read<AgentUiViewArgs> read_json(const json::Value& value);
};

struct AgentPlaceWindowArgs {  // ignores foreign keys
  std::optional<std::uint32_t> window_id;
  std::optional<std::string> window_label;
  std::optional<std::uint64_t> display_index;
  std::optional<double> x, y, width, height;
  static Read<AgentPlaceWindowArgs> read_json(const json::Value& value);
};

struct AgentCaptureWidgetPlaceArgs {  // ignores foreign keys
  std::optional<std::uint64_t> display_index;
  std::optional<double> x, y;
  std::optional<std::string> window;
  static Read<AgentCaptureWidgetPlaceArgs> read_json(const json::Value& value);
};

struct AgentWindowImageArgs {
  std::uint32_t window_id = 0;
  std::string output;
  static Read<AgentWindowImageArgs> read_json(const json::Value& value);
};

struct AgentRestoreSceneArgs {  // ignores foreign keys
  bool cancel_capture_selection = false;
  static Read<AgentRestoreSceneArgs> read_json(const json::Value& value);
};

struct AgentPreparingArgs {
  std::optional<std::string> subject;
  std::optional<std::string> phase;
  bool done = false;
  static Read<AgentPreparingArgs> read_json(const json::Value& value);
};

struct AgentActivityArgs {  // ignores foreign keys
  std::optional<std::string> subject;
  std::optional<std::uint64_t> start_epoch_ms;
  std::vector<AgentActivityBeat> beats;
  static Read<AgentActivityArgs> read_json(const json::Value& value);
};

struct PointerApprovalRequestArgs {
  std::string message;
  static Read<PointerApprovalRequestArgs> read_json(const json::Value& value);
};

// ---- Recording, pointer and external-action commands ---------------------------------------------

struct AgentRecordingTelemetryStartArgs {
  std::uint32_t width = 0, height = 0, fps = 0;
  static Read<AgentRecordingTelemetryStartArgs> read_json(const json::Value& value);
};

struct AgentRecordingStopArgs {  // ignores foreign keys
  std::optional<bool> open_editor;
  std::optional<std::uint64_t> expected_started_at_unix_ms;
  static Read<AgentRecordingStopArgs> read_json(const json::Value& value);
};

struct AgentRecordingPointerEventArgs {  // ignores foreign keys
  double x = 0, y = 0;
  PointerCoordinateSpace coordinate_space = PointerCoordinateSpace::Capture;
  PointerEventType event_type = PointerEventType::Position;
  static Read<AgentRecordingPointerEventArgs> read_json(const json::Value& value);
};

struct AgentRecordingPointerPathArgs {  // ignores foreign keys
  std::vector<AgentPointerPoint> points;
  PointerCoordinateSpace coordinate_space = PointerCoordinateSpace::Capture;
  std::optional<std::uint64_t> duration_ms;
  PointerEasing easing = PointerEasing::Natural;
  PointerPathShape path_shape = PointerPathShape::Natural;
  std::uint64_t lead_in_ms = 450;
  std::uint64_t settle_before_click_ms = 100;
  std::uint64_t click_hold_ms = 110;
  std::uint64_t pause_after_ms = 0;
  bool click_at_end = false;
  static Read<AgentRecordingPointerPathArgs> read_json(const json::Value& value);
};

struct AgentRecordingPointerChoreographyStartArgs {  // ignores foreign keys
  std::uint64_t start_epoch_ms = 0;
  PointerCoordinateSpace coordinate_space = PointerCoordinateSpace::Capture;
  std::vector<AgentPointerChoreographyGestureArgs> gestures;
  static Read<AgentRecordingPointerChoreographyStartArgs> read_json(const json::Value& value);
};

struct AgentRecordingPointerChoreographyJobArgs {  // ignores foreign keys
  std::string job_id;
  static Read<AgentRecordingPointerChoreographyJobArgs> read_json(const json::Value& value);
};

// The external-action commands' records (PreflightArgs, StartArgs, JobArgs) are declared with their
// track reader in external_action_driver/external_action_track_reader.h.

}  // namespace fw::agent_bridge
