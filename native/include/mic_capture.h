// The microphone group of the native layer: capture of one input device (a PulseAudio source) as
// 48 kHz interleaved stereo float, handed to a core callback, and the list of input devices.
#pragma once

#include <stdint.h>

#include "framewell_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Called on the capture thread (PulseAudio's main-loop thread) for every delivered fragment.
// `samples` holds 2 × `frames` floats (left, right, …) at 48,000 Hz and is freed when the call
// returns. `host_time_ns` is the CLOCK_MONOTONIC time of the first frame in ns, 0 when unknown.
typedef void (*MicSampleCallback)(const float* samples, uint64_t frames, uint64_t host_time_ns, void* context);

typedef struct MicCaptureSession MicCaptureSession;

// A new, stopped session on the source named `device_uid` (NULL or "" for the default source; an
// unknown name falls back to the default with a log line). Non-zero `voice_processing` asks for echo
// cancellation and noise suppression. Answers NULL only when no session can be made at all. The
// caller owns the session (mic_capture_destroy) and keeps `context` alive until after the destroy.
FW_NATIVE_EXPORT MicCaptureSession* mic_capture_create(MicSampleCallback callback, void* context,
                                                       int32_t voice_processing, const char* device_uid);
// 0 when capture runs, -1 for NULL or a failed start. A stopped session is not started again.
FW_NATIVE_EXPORT int32_t mic_capture_start(MicCaptureSession* session);
// Stops delivery; no callback runs once it returns. NULL is ignored.
FW_NATIVE_EXPORT void mic_capture_stop(MicCaptureSession* session);
// Stops when running, then releases the session. NULL is ignored.
FW_NATIVE_EXPORT void mic_capture_destroy(MicCaptureSession* session);

// The input devices (PulseAudio sources that are not monitors): one line "<name>\t<description>\n"
// per device; "" when there are none. Allocated with malloc; the caller frees it with free().
FW_NATIVE_EXPORT char* mic_list_devices(void);

#ifdef __cplusplus
}
#endif
