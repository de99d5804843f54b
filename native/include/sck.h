// Per-window capture streams: one live X11 capture per window (XComposite + XDamage + MIT-SHM) with a
// frame grabber that keeps the newest frame, read through the snapshot functions below.
//
// Every function may be called from any thread except a stream's own capture thread. Windows are
// X11 window ids carried in a pointer-sized value (`FwWindowRef`, 0 = no window); own GTK windows pass
// their GDK X11 id. Sizes are pixels, time limits milliseconds. Frames are 32-bit BGRA, rows top to
// bottom, alpha 255.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "framewell_export.h"

// An X11 window id in a pointer-sized value.
typedef uintptr_t FwWindowRef;

// A reference-counted BGRA frame (the capture sample). Whoever receives one from these functions owns
// one reference and drops it with `sck_release_sample_buffer`.
typedef struct FwSampleBuffer FwSampleBuffer;

// Snapshot status codes of the out-status arguments.
enum {
  SCK_STATUS_NOTHING_IN_TIME = -1,
  SCK_STATUS_NEW_FRAME = 0,
  SCK_STATUS_IDLE = 1,
  SCK_STATUS_BLANK = 2,
  SCK_STATUS_SUSPENDED = 3,
  SCK_STATUS_STOPPED = 4,
};

#ifdef __cplusplus
extern "C" {
#endif

// Copies exactly width × height × 4 bytes of the window's current frame (single-window stream at
// width × height, started on first use) into dst, rows packed. 1 copied, 0 otherwise.
FW_NATIVE_EXPORT int32_t sck_stream_snapshot_to_bgra(FwWindowRef window, int32_t width, int32_t height,
                                                     uint8_t* dst, int32_t dst_len, int32_t timeout_ms);

// Waits for a delivery newer than after_counter on the window's display-bound stream. 1 when one came:
// *out_sample holds a frame (status 0 or 1, one reference for the caller) or NULL (status 2-4).
FW_NATIVE_EXPORT int32_t sck_stream_snapshot_unique_sample(FwWindowRef window, uint64_t after_counter,
                                                           int32_t width, int32_t height, int32_t timeout_ms,
                                                           FwSampleBuffer** out_sample, uint64_t* out_counter,
                                                           int32_t* out_status);

// Copies the first frame newer than after_counter (or, after the limit, the latest) into dst with a
// row stride of width × 4, the overlapping top-left part when the sizes differ. 1 copied, 0 otherwise.
FW_NATIVE_EXPORT int32_t sck_snapshot_after_counter(FwWindowRef window, uint64_t after_counter, int32_t width,
                                                    int32_t height, uint8_t* dst, int32_t dst_len,
                                                    int32_t timeout_ms);

// Frames with new content delivered so far; 0 without a cached stream (never starts one).
FW_NATIVE_EXPORT uint64_t sck_get_frame_counter(FwWindowRef window);

// Stops and forgets the window's stream and one-shot configuration.
FW_NATIVE_EXPORT void sck_teardown_stream(FwWindowRef window);

// Tears down every cached stream and forgets every one-shot configuration.
FW_NATIVE_EXPORT void sck_cache_invalidate(void);

FW_NATIVE_EXPORT void sck_retain_sample_buffer(FwSampleBuffer* sample);
FW_NATIVE_EXPORT void sck_release_sample_buffer(FwSampleBuffer* sample);

// A new frame (one reference) holding a copy of height rows of width × 4 bytes read with src_stride;
// NULL for a size ≤ 0, a stride below width × 4 or a NULL source. For capture front ends.
FW_NATIVE_EXPORT FwSampleBuffer* sck_sample_buffer_create_bgra(int32_t width, int32_t height,
                                                              const uint8_t* src, int32_t src_stride);
// Read-only views of a frame; 0 / NULL for a NULL frame. Rows are sck_sample_buffer_stride bytes apart.
FW_NATIVE_EXPORT int32_t sck_sample_buffer_width(const FwSampleBuffer* sample);
FW_NATIVE_EXPORT int32_t sck_sample_buffer_height(const FwSampleBuffer* sample);
FW_NATIVE_EXPORT int32_t sck_sample_buffer_stride(const FwSampleBuffer* sample);
FW_NATIVE_EXPORT const uint8_t* sck_sample_buffer_bytes(const FwSampleBuffer* sample);

// Outer-capture preparation of this process's own windows: the shell installs a function that, on the
// GTK main thread (hopping there itself when a main loop runs), prepares an own click-through capture
// window and answers 1 when it had to change it. Without one nothing is prepared. NULL uninstalls.
typedef int32_t (*FwOuterCapturePreparer)(FwWindowRef window, void* context);
FW_NATIVE_EXPORT void sck_set_outer_capture_preparer(FwOuterCapturePreparer preparer, void* context);

// Stream stop error logger of the recording capture front end (once per recording).
// The front end registers its own stop handler, then reports each stop of its stream through
// `sck_capture_stream_did_stop`; after `install_scstream_error_logger` the first report after each
// `reset_scstream_error_flag` is logged to standard error before the handler runs.
typedef void (*FwStreamStopHandler)(void* stream, const char* description, const char* domain, long code,
                                    const char* localized_description, const char* user_info);
FW_NATIVE_EXPORT void sck_register_stream_stop_handler(FwStreamStopHandler handler);
FW_NATIVE_EXPORT void sck_capture_stream_did_stop(void* stream, const char* description, const char* domain,
                                                  long code, const char* localized_description,
                                                  const char* user_info);
FW_NATIVE_EXPORT void install_scstream_error_logger(void);
FW_NATIVE_EXPORT int32_t reset_scstream_error_flag(void);

#ifdef __cplusplus
}
#endif
