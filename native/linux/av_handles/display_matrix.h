// The display rotation a video stream asks for, read from its display-matrix side data.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

namespace fw::native::av {

// Clockwise quarter turns (0..3) that bring the stream's decoded pictures upright; 0 without a
// display matrix or for one that gives no angle.
int upright_quarter_turns(const AVStream& stream);

}  // namespace fw::native::av
