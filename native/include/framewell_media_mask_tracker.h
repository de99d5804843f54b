// The media mask tracker: follows a four-cornered mask through a range of a video's frames and
// answers the sampled poses as one JSON document.
#pragma once

#include <stdint.h>

#include "framewell_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Nonzero asks the tracker to stop before it reads the next picture.
typedef int (*fw_mask_tracker_is_cancelled_fn)(void* context);
// The source frame of the picture just decoded and the pictures decoded so far.
typedef void (*fw_mask_tracker_progress_fn)(void* context, int64_t source_frame, int64_t decoded_frames);

// Runs one tracking request (NUL-terminated UTF-8 JSON object) to its end on the calling thread;
// `is_cancelled` is called before each picture is read and `progress` after each is decoded, both on
// this thread with `context` (either may be NULL). Answers a newly allocated NUL-terminated JSON text:
// {"ok":false,"error":...} for every failure, else the result object. NULL only when not even the
// fallback text can be allocated. Release the answer with fw_free_media_mask_tracker_json.
FW_NATIVE_EXPORT char* fw_track_media_mask_json(const char* request, fw_mask_tracker_is_cancelled_fn is_cancelled,
                                                fw_mask_tracker_progress_fn progress, void* context);

// Releases a text of fw_track_media_mask_json; NULL is allowed.
FW_NATIVE_EXPORT void fw_free_media_mask_tracker_json(char* json);

#ifdef __cplusplus
}
#endif
