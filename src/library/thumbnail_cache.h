// The timeline's frame thumbnails inside a bundle: "<bundle>/.cache/v1/<resolution>/<layer>/
// <frame>__<hash>.webp", stored, fetched, invalidated by frame range, cleared, and pruned by age and
// total size. Files outside ".cache/v1" are never touched. Synchronous commands: the main thread, one
// at a time; no locks and no state beyond the disk.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw::library {

// Checks the identifiers in the order layer, resolution, hash. Errors: "invalid cache layer: {}",
// "invalid resolution tag: {}", "invalid hash length: {}", "hash must be hex".
std::expected<void, std::string> check_layer_and_resolution(std::string_view layer, std::string_view resolution);
std::expected<void, std::string> check_thumbnail_key(std::string_view layer, std::string_view resolution,
                                                     std::string_view hash);

struct ThumbnailKey {
  std::string bundle, layer, resolution;
  std::uint32_t frame = 0;
  std::string hash;
};

// The thumbnail's bytes, or none when it does not exist. Errors: the identifiers', "cache_get {}: {}".
std::expected<std::optional<std::vector<std::uint8_t>>, std::string> cache_get(const ThumbnailKey& key);

// Stores `webp_bytes` as the frame's one thumbnail in its folder (other hashes of the frame are
// swept), written to "<name>.tmp" and renamed. Errors: the identifiers', "cache_put: empty
// webp_bytes", "mkdir {}: {}", "write {}: {}", "rename {}: {}".
std::expected<void, std::string> cache_put(const ThumbnailKey& key, const std::vector<std::uint8_t>& webp_bytes);

// Removes the numbered entries of one layer and resolution within [start, end] (each bound optional,
// inclusive); answers how many went. Errors: the identifiers', "read_dir {}: {}".
std::expected<std::uint64_t, std::string> cache_invalidate(const std::string& bundle, std::string_view layer,
                                                           std::string_view resolution,
                                                           std::optional<std::uint32_t> start_frame,
                                                           std::optional<std::uint32_t> end_frame);

// Removes "<bundle>/.cache/v1" with everything in it; nothing when it is missing. Error: "remove {}: {}".
std::expected<void, std::string> cache_clear_all(const std::string& bundle);

struct CachePruneReport {
  std::uint64_t deleted_files = 0, deleted_bytes = 0, kept_files = 0, kept_bytes = 0;
};

// Deletes the cache files older than `max_age_seconds`, then the oldest beyond `max_total_bytes`
// (each limit optional). Walks without following links, as `cache_stats` does. `now_seconds` is the
// wall clock in whole seconds since the epoch (none before it).
CachePruneReport cache_prune(const std::string& bundle, std::optional<std::uint64_t> max_age_seconds,
                             std::optional<std::uint64_t> max_total_bytes, std::optional<std::uint64_t> now_seconds);
// The wall clock in whole seconds since the epoch; none when it reads earlier.
std::optional<std::uint64_t> now_unix_seconds();

}  // namespace fw::library
