/*
 * Derives bit rates from a frame format or a request and holds them within fixed limits.
 */
#include "video_encoder/encoder_settings.h"

#include <cmath>

namespace fw::native {

int64_t realtime_video_bitrate(int fps, int width, int height) {
  // The cast comes first so that the whole product is computed in double and cannot overflow int.
  const auto rate = std::llround(static_cast<double>(fps) * width * height * 0.24);
  if (rate < 12'000'001) return 12'000'000;
  if (rate > 90'000'000) return 90'000'000;
  return rate;
}

int64_t requested_video_bitrate(int64_t requested) {
  if (requested < 1'000'001) return 1'000'000;
  if (requested > 200'000'000) return 200'000'000;
  return requested;
}

}  // namespace fw::native
