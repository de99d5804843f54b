// The total durations of a finished fragmented MP4, written into its leading "moov".
//
// With an empty "moov" up front the muxer leaves every duration there at 0, and a player that reads
// the file from its start (WebKit's media elements, through GStreamer) then takes the first
// fragment's length for the whole. The fields are patched in place: the layout, every offset and
// every other byte stay as the muxer wrote them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fw::native {

struct TrackDuration {
  std::uint32_t track_id = 0;  // tkhd track_ID
  std::uint32_t timescale = 0; // the track's media timescale (its mdhd's)
  std::uint64_t duration = 0;  // in that timescale
};

// Sets mvhd's, each listed track's tkhd and mdhd durations (the movie's being the longest track's)
// in the file at `path`. A file without a leading moov or with another layout is left as it is.
// Answers the error text when the file cannot be read or written.
std::string write_fragmented_durations(const std::string& path, const std::vector<TrackDuration>& tracks);

}  // namespace fw::native
