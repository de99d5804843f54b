// The pixel size of an image file read from its header only (libpng, libjpeg-turbo, libwebp), the
// format chosen by the caller from the file's extension. Blocking I/O; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace fw::library {

enum class ImageFormat { Png, Jpeg, Webp };

struct ImageSize {
  std::uint32_t width = 0, height = 0;  // pixels
};

// None when the file is no regular file, cannot be opened or its header cannot be read as `format`.
std::optional<ImageSize> read_image_size(const std::filesystem::path& file, ImageFormat format);

}  // namespace fw::library
