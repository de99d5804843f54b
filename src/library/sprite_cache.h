// Thumbnail sprites of the timeline: one image and its JSON description under a key of the
// interface's choosing, kept in "<bundle>/.cache/v1/timeline-thumbnails/<sha256 of key>.blob" and
// ".json". A put replaces the pair so that an interrupted put leaves a miss, never a new image with an
// old description. Synchronous commands: the main thread; no locks and no state beyond the disk.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace fw::library {

struct ThumbnailSprite {
  std::vector<std::uint8_t> image_bytes;
  json::Value meta;
};

// Stores the pair. Errors: "thumbnail cache key and image bytes must be non-empty", "thumbnail cache
// bundle is not a directory: {}", "mkdir {}: {}", "write {}: {}", "rename {}: {}"; temporaries of a
// failed put are removed.
std::expected<void, std::string> thumbnail_sprite_cache_put(const std::string& bundle, const std::string& key,
                                                            const std::vector<std::uint8_t>& image_bytes,
                                                            const json::Value& meta);

// The pair stored under `key`, or none on a miss (no description, another key in it, no or an empty
// image). Errors: "read {}: {}", "parse {}: {}".
std::expected<std::optional<ThumbnailSprite>, std::string> thumbnail_sprite_cache_get(const std::string& bundle,
                                                                                       const std::string& key);

}  // namespace fw::library
