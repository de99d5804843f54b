// Decoding of the image files that posters are made from, chosen by the file name's extension
// (ASCII case ignored): png (libpng), jpg/jpeg (libjpeg-turbo), webp (libwebp), gif (libgif, first
// frame), tif/tiff (libtiff). Blocking I/O; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace fw::library {

// 8-bit RGB, rows top to bottom, 3 bytes per pixel: alpha dropped, grey copied into all three
// channels, deeper samples reduced to 8 bits.
struct RgbPicture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

// The picture in `file`, decoded as its extension names; none for another extension or a file that
// does not decode.
std::optional<RgbPicture> decode_poster_source(const std::filesystem::path& file);

}  // namespace fw::library
