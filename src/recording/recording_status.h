// The recording status snapshot that agents read: whether a take runs and what it gathers. Reads
// state only; never fails. Any thread; holds the session slot's lock only for memory reads.
#pragma once

#include <atomic>

#include "common/json.h"
#include "recording/session_state.h"

namespace fw::recording {

// The input listener's flags (set by the pointer and key polling): on Linux the XInput2 raw-button
// listener running, or having failed to start.
inline std::atomic<bool> EVENT_TAP_RUNNING{false};
inline std::atomic<bool> EVENT_TAP_FAILED{false};

// What the platform offers for input: listen access (XInput2 raw events) and input posting (XTest).
class InputAccess {
 public:
  virtual ~InputAccess() = default;
  virtual bool listen_event_access() = 0;
  virtual bool input_posting_available() = 0;
};

// The X server's answers: XInput2 (2.0 or later) and XTest, queried on the display named by DISPLAY.
// Positive answers are kept for the process; a missing server answers false and is asked again.
InputAccess& x11_input_access();

// The 5-member shape without a take or the 22-member shape with one, members in byte order.
json::Value build_recording_status(InputAccess& access, SessionSlot& slot, const RecordingLock& lock);
json::Value build_recording_status();  // the process-wide slot, lock and X11 access

}  // namespace fw::recording
