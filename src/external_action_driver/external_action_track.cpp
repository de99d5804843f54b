/*
 * Turns the track's enumerations and an action's variant into their JSON names, returned as string
 * literals the caller never frees. The two-valued enumerations use a single comparison, so a third
 * value would silently get the second name.
 */
#include "external_action_driver/external_action_track.h"

namespace fw::external_action {

const char* name_of(ExternalFailurePolicy value) {
  return value == ExternalFailurePolicy::Stop ? "stop" : "continue";
}

const char* name_of(ExternalPointerControl value) {
  return value == ExternalPointerControl::Background ? "background" : "exclusive";
}

const char* name_of(ExternalClickMethod value) {
  return value == ExternalClickMethod::Accessibility ? "accessibility" : "pidEvent";
}

const char* name_of(ExternalSelectPhase value) {
  return value == ExternalSelectPhase::Trigger ? "trigger" : "option";
}

const char* name_of(ExternalKeyModifier value) {
  switch (value) {
    case ExternalKeyModifier::Shift: return "shift";
    case ExternalKeyModifier::Control: return "control";
    case ExternalKeyModifier::Option: return "option";
    case ExternalKeyModifier::Command: return "command";
  }
  return "shift";
}

const char* type_name(const ExternalAction& action) {
  // Must follow the order of ExternalAction::Kind, because index() picks the name: a Drag has
  // index 2 and gives "drag".
  static constexpr const char* kNames[] = {"focus", "click", "drag", "typeText", "key", "scroll"};
  return kNames[action.kind.index()];
}

}  // namespace fw::external_action
