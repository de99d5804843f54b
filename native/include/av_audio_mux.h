// The native audio mux: a new MP4 from a video file and up to any number of audio sources. The video
// packets are copied unchanged; the sources are cut, placed on the video's timeline, scaled by their
// volumes, summed and encoded once as AAC (48000 Hz, stereo, 256 kbit/s). Blocking: call it from a
// worker thread, never from the main thread.
#pragma once

#include <stdint.h>

#include "framewell_export.h"

// One audio source, 40 bytes. Times in seconds, rounded to 1/600 s.
typedef struct MuxAudioInput {
  const char* path;             // UTF-8, NUL-terminated: any file FFmpeg demuxes and decodes
  double output_start_seconds;  // where it begins on the output timeline
  double source_start_seconds;  // where the used part begins inside the file
  double duration_seconds;      // how much of it to use
  double volume;                // gain in the mix, 1 = unchanged (used as a 32-bit float)
} MuxAudioInput;

#ifdef __cplusplus
extern "C" {
#endif

// Writes `output_path` (an existing file there is deleted first) with the first video stream of
// `video_path` and, when any source contributes, one AAC track of their mix. `input_count` 0 or less
// means no sources. Answers 0 once the file is complete, 1 on a failure whose text goes into `error`
// (when it is not NULL and `error_capacity` > 0: cut to capacity − 1 bytes, NUL-terminated). A failed
// call may leave a partial output file behind.
FW_NATIVE_EXPORT int32_t av_mux_audio_into_video(const char* video_path, const MuxAudioInput* inputs,
                                                 int32_t input_count, const char* output_path, char* error,
                                                 int32_t error_capacity);

#ifdef __cplusplus
}
#endif
