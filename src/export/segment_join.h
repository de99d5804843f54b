// Joins a parallel export's segment files (H.264 in MP4, each starting at time 0) into one MP4
// without re-encoding: the packets of segment k are copied with their timestamps moved by
// offsets_ms[k], into a temporary sibling of the output that is renamed over it once complete
// (front index, as the writer does). Blocking; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace fw::exports {

// Errors read "Failed to join render segments: <what>: <cause>"; nothing is left at `output` then.
std::expected<void, std::string> join_video_segments(const std::vector<std::string>& segments,
                                                     const std::vector<std::int64_t>& offsets_ms,
                                                     const std::string& output);

}  // namespace fw::exports
