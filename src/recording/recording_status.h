// The recording status snapshot that agents read: whether a take runs and what it gathers. Reads
// state only; never fails. Any thread; holds the session slot's lock only for memory reads.
#pragma once

#include "common/json.h"
#include "recording/session_state.h"

namespace fw::recording {

// What the platform offers for input: listen access (XInput2 raw events) and input posting (XTest).
class InputAccess {
 public:
  virtual ~InputAccess() = default;
  virtual bool listen_event_access() = 0;
  virtual bool input_posting_available() = 0;
};

// Listen access is the permission stand-in's Input Monitoring check (FRAMEWELL_DENY_PERMISSIONS read
// on every call, then XInput2 2.0 or later); posting is XTest on the display named by DISPLAY, whose
// positive answer is kept for the process (a missing server answers false and is asked again).
InputAccess& x11_input_access();

// The click members come from the one click status of the permissions area (permissions/click_tap_flags.h),
// so they agree with `agent_permission_status`.
// The 5-member shape without a take or the 22-member shape with one, members in byte order.
json::Value build_recording_status(InputAccess& access, SessionSlot& slot, const RecordingLock& lock);
json::Value build_recording_status();  // the process-wide slot, lock and X11 access

}  // namespace fw::recording
