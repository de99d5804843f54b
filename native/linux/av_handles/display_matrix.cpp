/*
 * Turns a video stream's display matrix into the nearest whole number of clockwise quarter turns.
 */
#include "av_handles/display_matrix.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/display.h>
}

namespace fw::native::av {

int upright_quarter_turns(const AVStream& stream) {
  std::size_t size = 0;
  const std::uint8_t* matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (matrix == nullptr || size < 9 * sizeof(std::int32_t)) return 0;
  const double counter_clockwise = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
  if (std::isnan(counter_clockwise)) return 0;
  const long degrees = std::lround(-counter_clockwise);
  // Wraps negatives, then rounds: -90 becomes 270, and 315 / 90 gives 3; 350 gives 395 / 90 = 4,
  // which wraps to 0.
  return static_cast<int>(((degrees % 360 + 360) % 360 + 45) / 90 % 4);
}

}  // namespace fw::native::av
