// Reader of Radiance RGBE pictures ("#?RADIANCE", "FORMAT=32-bit_rle_rgbe", "-Y <h> +X <w>"), with
// run-length encoded or flat scanlines. Values are linear radiance, not clamped.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace fw::assets {

struct RadiancePicture {
  int width = 0, height = 0;
  std::vector<float> rgb;  // width x height x 3, rows from the top
  std::vector<std::string> header;  // the header lines before the size line
};

std::expected<RadiancePicture, std::string> read_radiance(const std::filesystem::path& path);

}  // namespace fw::assets
