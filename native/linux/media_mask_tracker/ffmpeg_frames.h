// The tracker's pictures from FFmpeg: the first video stream of a file, decoded over a time range
// and scaled to BGRA at the tracker's decoding size.
#pragma once

#include "media_mask_tracker/tracker_run.h"

namespace fw::native::mask_tracker {

// The rotation part (a, b, c, d) of the display transform for clockwise quarter turns.
void set_quarter_turns(TrackGeometry& track, int clockwise_turns);

class FfmpegMediaOpener final : public MediaOpener {
 public:
  std::expected<TrackGeometry, std::string> probe(const std::string& path) override;
  std::expected<std::unique_ptr<FrameSource>, std::string> open(const std::string& path,
                                                                const DecodePlan& plan) override;
};

}  // namespace fw::native::mask_tracker
