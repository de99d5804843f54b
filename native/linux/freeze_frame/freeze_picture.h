// The picture a freeze frame shows: the caller's BGRA pixels encoded once as JPEG (quality 94) and
// decoded again, so that every window showing it shares one decoded copy. Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace fw::native {

inline constexpr int kFreezeFrameJpegQuality = 94;

struct FreezePicture {
  int width = 0, height = 0;        // pixels
  std::vector<std::uint8_t> bgra;   // width × height × 4, rows top to bottom, alpha 255
};

// The install's argument checks: a pixel pointer, positive sizes and at least width × height × 4
// bytes (computed in 64 bits); longer buffers are accepted, the rest ignored.
bool freeze_frame_arguments_valid(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                  std::int32_t length);

// Encodes and decodes; none when libjpeg refuses (sizes beyond its limits) or the buffer is empty.
std::shared_ptr<const FreezePicture> make_freeze_picture(const std::uint8_t* bgra, int width, int height);

}  // namespace fw::native
