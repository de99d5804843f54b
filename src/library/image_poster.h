// Posters of image files (screenshots and loose images): a scaled JPEG copy 640 pixels wide. Blocking
// I/O; any thread (callers keep one writer per poster path, see capture_posters.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "library/poster_image_decode.h"

namespace fw::library {

// The poster size of a `width` × `height` source: r = min(640 / width, 4294967295 / height), each side
// × r rounded half away from zero, at least 1 (320×200 → 640×400, 1280×721 → 640×361).
std::pair<std::uint32_t, std::uint32_t> image_poster_size(std::uint32_t width, std::uint32_t height);

// `picture` resampled to `width` × `height` by area averaging.
RgbPicture area_average(const RgbPicture& picture, std::uint32_t width, std::uint32_t height);

// Makes or reuses the poster of `source` at `poster`: reused when its modification time is not
// earlier than the source's; otherwise decoded by the source's extension, scaled, encoded as a
// baseline JPEG of quality 75 and moved into place from a temporary sibling (so `poster` never holds
// a partial file). Answers `poster` as text, or none when the source cannot be examined or decoded or
// the poster cannot be written.
std::optional<std::string> write_image_poster(const std::filesystem::path& source, const std::filesystem::path& poster);

}  // namespace fw::library
