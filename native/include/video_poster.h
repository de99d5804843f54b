// The video poster writer: one still frame of a video as a JPEG file, for the library's posters.
#pragma once

#include <stdint.h>

#include "framewell_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Writes the frame of the video at `video_path` nearest `seconds` (within 2 s either side) to
// `poster_path` as a JPEG of quality 70, upright (the stream's display rotation applied), fitted
// within `max_width` pixels with the aspect kept and never enlarged (`max_width` 0 or less: the
// frame's own size). `seconds` is lowered to half the video's duration when that is known and
// smaller; a negative or NaN time becomes 0. An existing file at `poster_path` is replaced; the JPEG
// goes to a temporary sibling first, so the poster path never holds a partial file. Both paths are
// NUL-terminated UTF-8. Answers 1 when the JPEG was written, 0 for every failure (a NULL or empty
// path, a missing file, no video track, nothing decoded, a failed write). Keeps no state; safe from
// several threads at once.
FW_NATIVE_EXPORT int32_t framewell_write_video_poster(const char* video_path, const char* poster_path,
                                                      int32_t max_width, double seconds);

#ifdef __cplusplus
}
#endif
