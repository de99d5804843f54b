// Screenshot bundles: "<library>/Screenshot Projects/Screenshot <local time>.framewell/screenshot/"
// with the images and "metadata.json". Blocking file I/O on the calling thread; no shared state.
#pragma once

#include <ctime>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace fw::capture {

// The Screenshot Projects folder, created with its parents: FRAMEWELL_LIBRARY_ROOT (trimmed, must be
// absolute) joined with "Screenshot Projects", else "<pictures>/Framewell/Projects".
std::expected<std::filesystem::path, std::string> resolve_screenshot_library_directory();

// The bytes of a PNG data URL ("…base64," dropped) or of bare Base64; "base64 decode: <cause>".
std::expected<std::vector<std::uint8_t>, std::string> decode_png_base64(std::string_view text);

struct BundleRequest {
  std::string primary;  // data URL or bare Base64
  std::uint32_t primary_width = 0, primary_height = 0;
  std::vector<json::Value> extras;
  json::Value source_areas;
  json::Value recording_area;
  json::Value cursor_union_box;  // null when absent
};

// The metadata text: keys in byte order, two-space indentation, no final line break.
std::string screenshot_metadata_text(const BundleRequest& request, const std::string& timestamp,
                                     const json::Value& extra_images);

// Writes the bundle at local time `now`; a folder of that name that exists already is never reused:
// "Screenshot <time> (2).framewell", "(3)", …. Answers {"bundlePath","imagePath"} in that order.
std::expected<json::OrderedValue, std::string> write_screenshot_bundle(const BundleRequest& request,
                                                                       std::time_t now = std::time(nullptr));

}  // namespace fw::capture
