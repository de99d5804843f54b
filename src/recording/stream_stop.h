// The capture front end's stream-stop handler: the native stream-stop hook forwards every stop of a
// capture stream here (after logging the first of each recording). When the running take's display
// stream ended because its display is gone, the take is stopped as a failed recording on a thread
// of its own and the interface hears "recording-stopped" as for any stop; other stops (a window
// take's window closing, an extra area) leave the take running. Any thread; never blocks the
// stream's thread.
#pragma once

#include "recording/recording_stop.h"

namespace fw::recording {

// Registers the handler with the native layer (`sck_register_stream_stop_handler`); `emit` sends
// "recording-stopped" to every window. Call once at start-up; a later call replaces `emit`.
void register_stream_stop_handler(EmitToAll emit);

// The handler's work, for the hook and for tests: answers whether it started the stop of the take.
bool handle_capture_stream_stop(const void* stream, const char* description, const char* domain);

}  // namespace fw::recording
