#include "video_encoder/encoder_settings.h"

#include <cmath>
#include <string_view>

namespace fw::native {

int64_t realtime_video_bitrate(int fps, int width, int height) {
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

bool is_display_p3_name(const char* name) {
  if (!name) return false;
  std::string_view text(name);
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  std::string lower(text);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower == "display-p3" || lower == "display_p3" || lower == "p3";
}

}  // namespace fw::native
