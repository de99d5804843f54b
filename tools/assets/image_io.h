// Picture files of the asset generators over libpng, libjpeg-turbo and libwebp. Writers put no
// time or tool stamp in the file, so the same pixels give the same bytes. Errors read
// "<what failed>: <cause>".
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace fw::assets {

// 8-bit pixels, `channels` bytes each (3: RGB, 4: RGBA), rows from the top.
struct Pixels {
  int width = 0, height = 0, channels = 0;
  std::vector<std::uint8_t> bytes;
};

std::expected<void, std::string> write_png(const std::filesystem::path& path, const Pixels& pixels);
std::expected<void, std::string> write_jpeg(const std::filesystem::path& path, const Pixels& pixels, int quality);
std::expected<void, std::string> write_webp(const std::filesystem::path& path, const Pixels& pixels, float quality);

// Any PNG as 8-bit RGBA.
std::expected<Pixels, std::string> read_png(const std::filesystem::path& path);
// A JPEG as 8-bit RGB, or a WebP as 8-bit RGBA (tests check sizes and pixels).
std::expected<Pixels, std::string> read_jpeg(const std::filesystem::path& path);
std::expected<Pixels, std::string> read_webp(const std::filesystem::path& path);

}  // namespace fw::assets
