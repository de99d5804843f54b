/*
 * Turns the JSON arguments of bridge commands into typed records, or into an error. Each read_json
 * describes its record once, as a chain of keys bound to members, and then runs that description
 * over the given value. The description is a function-local constant: it is built on the first
 * call, which C++ makes safe across threads, and reused afterwards. Small enum readers at the top,
 * and two list readers, are passed into the chains of the records that need them. Whether a key
 * outside the chain is an error or is skipped is chosen record by record.
 */
#include "agent_bridge/argument_records.h"

namespace fw::agent_bridge {

using json::RecordReader;
using json::UnknownKeys;
using json::Value;
using json::Variant;

// ---- Nested values ----------------------------------------------------------------------------

Read<PointerCoordinateSpace> deserialize_pointer_coordinate_space(const Value& value) {
  // These texts are what callers have to send, so changing one breaks them, while the enumerator
  // beside it can be renamed freely. For example "normalized" reads as
  // PointerCoordinateSpace::Normalized.
  static constexpr Variant<PointerCoordinateSpace> kVariants[] = {{"capture", PointerCoordinateSpace::Capture},
                                                                   {"screen", PointerCoordinateSpace::Screen},
                                                                   {"normalized", PointerCoordinateSpace::Normalized}};
  return json::read_unit_variant(value, kVariants);
}

Read<PointerEventType> deserialize_pointer_event_type(const Value& value) {
  // The names are in camel case, unlike the enumerators: "mouseDown" reads as MouseDown. A new
  // event type needs a row here before a caller can send it.
  static constexpr Variant<PointerEventType> kVariants[] = {{"position", PointerEventType::Position},
                                                             {"mouseDown", PointerEventType::MouseDown},
                                                             {"mouseUp", PointerEventType::MouseUp},
                                                             {"click", PointerEventType::Click}};
  return json::read_unit_variant(value, kVariants);
}

Read<PointerEasing> deserialize_pointer_easing(const Value& value) {
  // "natural" is also a path shape, but the two enums have separate tables, so adding a name here
  // does not make it valid there.
  static constexpr Variant<PointerEasing> kVariants[] = {{"linear", PointerEasing::Linear},
                                                          {"easeInOut", PointerEasing::EaseInOut},
                                                          {"natural", PointerEasing::Natural}};
  return json::read_unit_variant(value, kVariants);
}

Read<PointerPathShape> deserialize_pointer_path_shape(const Value& value) {
  // A much shorter set than the easings: "linear" is a valid easing but has no row here.
  static constexpr Variant<PointerPathShape> kVariants[] = {{"natural", PointerPathShape::Natural},
                                                             {"direct", PointerPathShape::Direct}};
  return json::read_unit_variant(value, kVariants);
}

Read<DragPoint> DragPoint::read_json(const Value& value) {
  // Refuses extra keys, unlike AgentPointerPoint below, which has the same two keys. A point such
  // as {"x": 1, "y": 2, "t": 3} is therefore an error here and accepted there.
  static const auto r = RecordReader<DragPoint>("DragPoint", UnknownKeys::Refuse)
                            .required("x", &DragPoint::x)
                            .required("y", &DragPoint::y);
  return r.read(value);
}

Read<AgentActivityBeat> AgentActivityBeat::read_json(const Value& value) {
  using A = AgentActivityBeat;
  // A beat needs both its time and its label; keys beyond those two are skipped and do not fail
  // the read.
  static const auto r = RecordReader<A>("AgentActivityBeat", UnknownKeys::Ignore)
                            .required("atMs", &A::at_ms)
                            .required("label", &A::label);
  return r.read(value);
}

Read<AgentPointerPoint> AgentPointerPoint::read_json(const Value& value) {
  using A = AgentPointerPoint;
  // Both coordinates are required, so a point with only one of them is an error and is not
  // completed with zero.
  static const auto r =
      RecordReader<A>("AgentPointerPoint", UnknownKeys::Ignore).required("x", &A::x).required("y", &A::y);
  return r.read(value);
}

// Gives the list read a plain function name, so that the pointer path record can hand it to its
// chain as the reader of "points".
Read<std::vector<AgentPointerPoint>> deserialize_pointer_points(const Value& value) {
  return json::read_as<std::vector<AgentPointerPoint>>(value);
}

Read<AgentPointerChoreographyGestureArgs> AgentPointerChoreographyGestureArgs::read_json(const Value& value) {
  using A = AgentPointerChoreographyGestureArgs;
  // Only the first four keys must be present. A defaulted key that is left out keeps the value the
  // record's own declaration gives it, since no default is written here; change defaults there.
  // The three reasons are optional and not defaulted, so code using the record can tell a missing
  // reason from one that was sent.
  static const auto r =
      RecordReader<A>("AgentPointerChoreographyGestureArgs", UnknownKeys::Ignore)
          .required("id", &A::id)
          .required("atMs", &A::at_ms)
          .required("points", &A::points)
          .required("durationMs", &A::duration_ms)
          .defaulted("easing", &A::easing, deserialize_pointer_easing)
          .defaulted("pathShape", &A::path_shape, deserialize_pointer_path_shape)
          .defaulted("leadInMs", &A::lead_in_ms)
          .defaulted("settleBeforeClickMs", &A::settle_before_click_ms)
          .defaulted("clickHoldMs", &A::click_hold_ms)
          .defaulted("pauseAfterMs", &A::pause_after_ms)
          .defaulted("clickAtEnd", &A::click_at_end)
          .defaulted("dragFromStart", &A::drag_from_start)
          .optional("revisitReason", &A::revisit_reason)
          .optional("routeReason", &A::route_reason)
          .optional("pauseReason", &A::pause_reason);
  return r.read(value);
}

// List counterpart of the reader above, used by the choreography start record for its "gestures".
Read<std::vector<AgentPointerChoreographyGestureArgs>> deserialize_pointer_gesture_args(const Value& value) {
  return json::read_as<std::vector<AgentPointerChoreographyGestureArgs>>(value);
}

// ---- Input, window and status commands ----------------------------------------------------------

Read<AgentKeyArgs> AgentKeyArgs::read_json(const Value& value) {
  using A = AgentKeyArgs;
  // {"keyCode": 4} is a complete request. Because other keys are refused, a misspelt "holdms" is
  // reported and does not silently leave the hold time at its default.
  static const auto r = RecordReader<A>("AgentKeyArgs", UnknownKeys::Refuse)
                            .required("keyCode", &A::key_code)
                            .defaulted("keyChar", &A::key_char)
                            .defaulted("modifiers", &A::modifiers)
                            .defaulted("holdMs", &A::hold_ms);
  return r.read(value);
}

Read<AgentPostKeyArgs> AgentPostKeyArgs::read_json(const Value& value) {
  using A = AgentPostKeyArgs;
  // The process number is required, so the record never stands for whichever application happens
  // to be in front.
  static const auto r = RecordReader<A>("AgentPostKeyArgs", UnknownKeys::Refuse)
                            .required("pid", &A::pid)
                            .required("chord", &A::chord)
                            .defaulted("holdMs", &A::hold_ms);
  return r.read(value);
}

Read<AgentPostTextArgs> AgentPostTextArgs::read_json(const Value& value) {
  using A = AgentPostTextArgs;
  // Only the interval has a default. A request without "text" is an error, which is not the same
  // as sending an empty one.
  static const auto r = RecordReader<A>("AgentPostTextArgs", UnknownKeys::Refuse)
                            .required("pid", &A::pid)
                            .required("text", &A::text)
                            .defaulted("intervalMs", &A::interval_ms);
  return r.read(value);
}

Read<AgentPostClickArgs> AgentPostClickArgs::read_json(const Value& value) {
  using A = AgentPostClickArgs;
  // {"pid": 42, "x": 10, "y": 20} is enough; click count and button then come from the record's
  // defaults. The button is a flag named "right", so a key such as "button" is refused.
  static const auto r = RecordReader<A>("AgentPostClickArgs", UnknownKeys::Refuse)
                            .required("pid", &A::pid)
                            .required("x", &A::x)
                            .required("y", &A::y)
                            .defaulted("clickCount", &A::click_count)
                            .defaulted("right", &A::right);
  return r.read(value);
}

Read<AgentPostDragArgs> AgentPostDragArgs::read_json(const Value& value) {
  using A = AgentPostDragArgs;
  // Both ends of the drag must be given, as there is no default start. Only the duration may be
  // left out.
  static const auto r = RecordReader<A>("AgentPostDragArgs", UnknownKeys::Refuse)
                            .required("pid", &A::pid)
                            .required("from", &A::from)
                            .required("to", &A::to)
                            .defaulted("durationMs", &A::duration_ms);
  return r.read(value);
}

Read<AgentAxPressArgs> AgentAxPressArgs::read_json(const Value& value) {
  using A = AgentAxPressArgs;
  // Takes the same three keys as the click probe below. Each record has its own description under
  // its own name, so a key added to one does not become valid for the other.
  static const auto r = RecordReader<A>("AgentAxPressArgs", UnknownKeys::Refuse)
                            .required("pid", &A::pid)
                            .required("x", &A::x)
                            .required("y", &A::y);
  return r.read(value);
}

Read<AgentClickProbeArgs> AgentClickProbeArgs::read_json(const Value& value) {
  using A = AgentClickProbeArgs;
  // Refuses the extras of the click record: "clickCount" or "right" sent along with a probe is an
  // error.
  static const auto r = RecordReader<A>("AgentClickProbeArgs", UnknownKeys::Refuse)
                            .required("pid", &A::pid)
                            .required("x", &A::x)
                            .required("y", &A::y);
  return r.read(value);
}

Read<AgentShadowPointerArgs> AgentShadowPointerArgs::read_json(const Value& value) {
  using A = AgentShadowPointerArgs;
  // Unlike the recording choreography start further down, this record has a required "origin" and
  // no "coordinateSpace". As unknown keys are refused, arguments written for that command fail
  // here and are not read with their space ignored.
  static const auto r = RecordReader<A>("AgentShadowPointerArgs", UnknownKeys::Refuse)
                            .required("startEpochMs", &A::start_epoch_ms)
                            .required("origin", &A::origin)
                            .required("gestures", &A::gestures);
  return r.read(value);
}

Read<AgentUiViewArgs> AgentUiViewArgs::read_json(const Value& value) {
  using A = AgentUiViewArgs;
  // Each key has a default, so {} is valid. The order of the chain matters too, because the
  // arguments may come as an array: [["Iconified"], true, true] fills windows, controls and
  // includeOffscreen, and moving a line would shift those meanings. "controlsWithin" accepts null,
  // while null for "exactBackingScale" is an error.
  static const auto r = RecordReader<A>("AgentUiViewArgs", UnknownKeys::Ignore)
                            .defaulted("windows", &A::windows)
                            .defaulted("controls", &A::controls)
                            .defaulted("includeOffscreen", &A::include_offscreen)
                            .defaulted("controlsWithin", &A::controls_within)
                            .defaulted("exactBackingScale", &A::exact_backing_scale);
  return r.read(value);
}

Read<AgentPlaceWindowArgs> AgentPlaceWindowArgs::read_json(const Value& value) {
  using A = AgentPlaceWindowArgs;
  // No key is required and no rule ties them together, so {} reads without error, as does a
  // request naming a window by both number and label. Choosing between them is left to the code
  // using the record. "displayIndex" names its reader explicitly, so it is read as a size and not
  // by the default reader of its member; the wrapper keeps it optional.
  static const auto r = RecordReader<A>("AgentPlaceWindowArgs", UnknownKeys::Ignore)
                            .optional("windowId", &A::window_id)
                            .optional("windowLabel", &A::window_label)
                            .optional("displayIndex", &A::display_index, json::optional_of<std::uint64_t>(json::read_usize))
                            .optional("x", &A::x)
                            .optional("y", &A::y)
                            .optional("width", &A::width)
                            .optional("height", &A::height);
  return r.read(value);
}

Read<AgentCaptureWidgetPlaceArgs> AgentCaptureWidgetPlaceArgs::read_json(const Value& value) {
  using A = AgentCaptureWidgetPlaceArgs;
  // Uses the same explicit index reader as the window placement above. Here too all keys may be
  // missing, and "x" without "y" passes the read.
  static const auto r = RecordReader<A>("AgentCaptureWidgetPlaceArgs", UnknownKeys::Ignore)
                            .optional("displayIndex", &A::display_index, json::optional_of<std::uint64_t>(json::read_usize))
                            .optional("x", &A::x)
                            .optional("y", &A::y)
                            .optional("window", &A::window);
  return r.read(value);
}

Read<AgentWindowImageArgs> AgentWindowImageArgs::read_json(const Value& value) {
  using A = AgentWindowImageArgs;
  // Both keys are required: there is no default window and no default place for the output.
  static const auto r = RecordReader<A>("AgentWindowImageArgs", UnknownKeys::Refuse)
                            .required("windowId", &A::window_id)
                            .required("output", &A::output);
  return r.read(value);
}

Read<AgentRestoreSceneArgs> AgentRestoreSceneArgs::read_json(const Value& value) {
  using A = AgentRestoreSceneArgs;
  // Accepts {} and keeps the record's default for the one flag. Keys it does not know are skipped,
  // so a misspelt flag has no effect and raises no error.
  static const auto r = RecordReader<A>("AgentRestoreSceneArgs", UnknownKeys::Ignore)
                            .defaulted("cancelCaptureSelection", &A::cancel_capture_selection);
  return r.read(value);
}

Read<AgentPreparingArgs> AgentPreparingArgs::read_json(const Value& value) {
  using A = AgentPreparingArgs;
  // {"done": true} alone is valid. Subject and phase stay unset when left out, so they can be told
  // apart from empty texts.
  static const auto r = RecordReader<A>("AgentPreparingArgs", UnknownKeys::Refuse)
                            .optional("subject", &A::subject)
                            .optional("phase", &A::phase)
                            .defaulted("done", &A::done);
  return r.read(value);
}

Read<AgentActivityArgs> AgentActivityArgs::read_json(const Value& value) {
  using A = AgentActivityArgs;
  // A missing start time stays unset and does not turn into 0, which would itself be a valid epoch
  // value. Missing beats leave the record's default list.
  static const auto r = RecordReader<A>("AgentActivityArgs", UnknownKeys::Ignore)
                            .optional("subject", &A::subject)
                            .optional("startEpochMs", &A::start_epoch_ms)
                            .defaulted("beats", &A::beats);
  return r.read(value);
}

Read<PointerApprovalRequestArgs> PointerApprovalRequestArgs::read_json(const Value& value) {
  using A = PointerApprovalRequestArgs;
  // The message is the only key and has to be there; anything sent beside it makes the request
  // fail.
  static const auto r =
      RecordReader<A>("PointerApprovalRequestArgs", UnknownKeys::Refuse).required("message", &A::message);
  return r.read(value);
}

// ---- Recording, pointer and external-action commands ---------------------------------------------

Read<AgentRecordingTelemetryStartArgs> AgentRecordingTelemetryStartArgs::read_json(const Value& value) {
  using A = AgentRecordingTelemetryStartArgs;
  // Size and rate must come together, as none of the three has a default to fall back on.
  static const auto r = RecordReader<A>("AgentRecordingTelemetryStartArgs", UnknownKeys::Refuse)
                            .required("width", &A::width)
                            .required("height", &A::height)
                            .required("fps", &A::fps);
  return r.read(value);
}

Read<AgentRecordingStopArgs> AgentRecordingStopArgs::read_json(const Value& value) {
  using A = AgentRecordingStopArgs;
  // "openEditor" is optional where other flags are defaulted, which keeps three cases apart: true,
  // false and not said. The expected start time can likewise be left out, and then stays unset.
  static const auto r = RecordReader<A>("AgentRecordingStopArgs", UnknownKeys::Ignore)
                            .optional("openEditor", &A::open_editor)
                            .optional("expectedStartedAtUnixMs", &A::expected_started_at_unix_ms);
  return r.read(value);
}

Read<AgentRecordingPointerEventArgs> AgentRecordingPointerEventArgs::read_json(const Value& value) {
  using A = AgentRecordingPointerEventArgs;
  // The event type has no default, so a bare position must say "position". The coordinate space
  // may be missing and then keeps the record's default. Both enums need their reader named in the
  // chain.
  static const auto r = RecordReader<A>("AgentRecordingPointerEventArgs", UnknownKeys::Ignore)
                            .required("x", &A::x)
                            .required("y", &A::y)
                            .defaulted("coordinateSpace", &A::coordinate_space, deserialize_pointer_coordinate_space)
                            .required("eventType", &A::event_type, deserialize_pointer_event_type);
  return r.read(value);
}

Read<AgentRecordingPointerPathArgs> AgentRecordingPointerPathArgs::read_json(const Value& value) {
  using A = AgentRecordingPointerPathArgs;
  // Close to the gesture record above, with two differences to keep in mind. "durationMs" may be
  // left out here but is required there. "dragFromStart" and the three reasons are not known here,
  // and as unknown keys are skipped, sending them has no effect and gives no error.
  static const auto r = RecordReader<A>("AgentRecordingPointerPathArgs", UnknownKeys::Ignore)
                            .required("points", &A::points, deserialize_pointer_points)
                            .defaulted("coordinateSpace", &A::coordinate_space, deserialize_pointer_coordinate_space)
                            .optional("durationMs", &A::duration_ms)
                            .defaulted("easing", &A::easing, deserialize_pointer_easing)
                            .defaulted("pathShape", &A::path_shape, deserialize_pointer_path_shape)
                            .defaulted("leadInMs", &A::lead_in_ms)
                            .defaulted("settleBeforeClickMs", &A::settle_before_click_ms)
                            .defaulted("clickHoldMs", &A::click_hold_ms)
                            .defaulted("pauseAfterMs", &A::pause_after_ms)
                            .defaulted("clickAtEnd", &A::click_at_end);
  return r.read(value);
}

Read<AgentRecordingPointerChoreographyStartArgs> AgentRecordingPointerChoreographyStartArgs::read_json(
    const Value& value) {
  using A = AgentRecordingPointerChoreographyStartArgs;
  // One coordinate space is read for the whole request; the gesture record has no such key, and
  // one sent inside a gesture is skipped.
  static const auto r = RecordReader<A>("AgentRecordingPointerChoreographyStartArgs", UnknownKeys::Ignore)
                            .required("startEpochMs", &A::start_epoch_ms)
                            .defaulted("coordinateSpace", &A::coordinate_space, deserialize_pointer_coordinate_space)
                            .required("gestures", &A::gestures, deserialize_pointer_gesture_args);
  return r.read(value);
}

Read<AgentRecordingPointerChoreographyJobArgs> AgentRecordingPointerChoreographyJobArgs::read_json(
    const Value& value) {
  using A = AgentRecordingPointerChoreographyJobArgs;
  // Names an existing job by its id alone; without "jobId" the read fails, so no job is picked by
  // default.
  static const auto r = RecordReader<A>("AgentRecordingPointerChoreographyJobArgs", UnknownKeys::Ignore)
                            .required("jobId", &A::job_id);
  return r.read(value);
}

}  // namespace fw::agent_bridge
