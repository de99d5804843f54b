// The native video writer: H.264 (libx264, High) and optional AAC into one MP4 file, through FFmpeg.
//
// A handle is driven by one thread at a time (its owner); encoding and muxing run on a worker thread
// per handle behind a small bounded queue. Timestamps are milliseconds on the file's own timeline,
// which starts at 0. Results: 1 success, 0 failure, -1 "not ready" (append_video_sample only); every
// failure is also written to standard error with the prefix "[VideoEncoder]".
#pragma once

#include <stdint.h>

#include "framewell_export.h"
#include "sck.h"

typedef struct VideoEncoder VideoEncoder;

// Container forms. Fragmented: "ftyp", an empty "moov", one fragment per key frame and the fragment
// index at finish; never rewritten, so a file cut short plays up to its last fragment (recordings).
// Faststart: a plain MP4 whose index is moved to the front at finish (exports and renders).
enum {
  VIDEO_ENCODER_CONTAINER_FRAGMENTED = 0,
  VIDEO_ENCODER_CONTAINER_FASTSTART = 1,
};

#ifdef __cplusplus
extern "C" {
#endif

// Real-time writer (preset "veryfast", fragmented MP4), bit rate from the frame size. color_space may
// be NULL; Display P3 names select SMPTE 432 primaries. NULL on any failure.
FW_NATIVE_EXPORT VideoEncoder* video_encoder_create(const char* output_path, int width, int height, int fps,
                                                    const char* color_space);
// Offline writer (preset "medium", faststart MP4) at the requested bit rate (bits per second).
FW_NATIVE_EXPORT VideoEncoder* video_encoder_create_with_bitrate(const char* output_path, int width, int height,
                                                                 int fps, int64_t bitrate,
                                                                 const char* color_space);
// Chooses the container form before writing starts. 1 set, 0 refused (null handle, started, unknown).
FW_NATIVE_EXPORT int video_encoder_set_container(VideoEncoder* encoder, int container);
// The offline form of a writer from video_encoder_create, keeping its bit rate: preset "medium" and a
// faststart MP4 (exports and renders). Before writing starts; 1 set, 0 refused.
FW_NATIVE_EXPORT int video_encoder_use_offline_form(VideoEncoder* encoder);
// A real-time writer skips frames that waited too long in its queue (a take behind the screen keeps
// its pace); this one keeps every frame it accepted, for a caller that paces its own appends and
// counts every frame as written. Before writing starts; 1 set, 0 refused.
FW_NATIVE_EXPORT int video_encoder_keep_late_frames(VideoEncoder* encoder);
// The H.264 encoder's thread count (0: its own choice), so that writers running side by side share
// the cores. Before writing starts; 1 set, 0 refused.
FW_NATIVE_EXPORT int video_encoder_set_thread_count(VideoEncoder* encoder, int threads);

// AAC at 256 kbit/s, mono or stereo; only before the first append. 1 added, 0 refused.
FW_NATIVE_EXPORT int video_encoder_add_audio_track(VideoEncoder* encoder, int sample_rate, int channels);
// Interleaved 32-bit float samples; sample_count is the total over all channels.
FW_NATIVE_EXPORT int video_encoder_add_audio_samples(VideoEncoder* encoder, const float* samples,
                                                     int sample_count, int64_t timestamp_ms);

// One BGRA frame, rows top to bottom, width × 4 bytes per row; copied before the call returns.
FW_NATIVE_EXPORT int video_encoder_add_frame_with_timestamp(VideoEncoder* encoder, const uint8_t* bgra,
                                                            int width, int height, int64_t timestamp_ms);
// A capture sample, queued by reference without copying; -1 at once when the queue is full.
FW_NATIVE_EXPORT int video_encoder_append_video_sample(VideoEncoder* encoder, FwSampleBuffer* sample,
                                                       int64_t timestamp_ms);
// A frame of a window (its capture stream, or a one-shot grab scaled to the target). The optional
// timing outputs receive milliseconds: readiness wait, capture, copy, append, total.
FW_NATIVE_EXPORT int video_encoder_add_frame_from_webview_snapshot_with_timestamp(
    VideoEncoder* encoder, FwWindowRef window, int target_width, int target_height, int64_t timestamp_ms,
    double* readiness_wait_ms, double* capture_ms, double* copy_ms, double* append_ms, double* total_ms);

// Drains the queue and finalises the file within 10 seconds. 1 finalised; 0 otherwise (NULL included).
FW_NATIVE_EXPORT int video_encoder_finish(VideoEncoder* encoder);
// Copies the writer's first failure (for example "write packet: No space left on device") into
// buffer as a NUL-terminated text of at most capacity bytes. 1 when the writer has failed, else 0
// (buffer untouched). Any thread that may use the handle.
FW_NATIVE_EXPORT int video_encoder_copy_error(VideoEncoder* encoder, char* buffer, int capacity);
// Frees the handle; without a successful finish the file is abandoned unfinished. NULL is ignored.
FW_NATIVE_EXPORT void video_encoder_destroy(VideoEncoder* encoder);

#ifdef __cplusplus
}
#endif
