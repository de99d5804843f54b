// Size figures of a project bundle's caches, for the `cache_stats` command.
#pragma once

#include <cstdint>
#include <filesystem>

namespace fw::shell {

struct CacheDirStats {
  std::uint64_t file_count = 0;
  std::uint64_t total_bytes = 0;
};

// Walks `folder` at any depth and counts the regular files whose extension is exactly "webp", "blob"
// or "json", summing their sizes in bytes. Symbolic links are neither followed nor counted, so a link
// cycle cannot keep the walk going. An unreadable folder adds nothing; an entry whose metadata cannot
// be read is skipped. Never fails. Any thread (it runs on the main thread for the command).
CacheDirStats sum_cache_dir_stats(const std::filesystem::path& folder);

// The cache root of a bundle: "<bundle>/.cache/v1".
std::filesystem::path bundle_cache_root(const std::filesystem::path& bundle);

}  // namespace fw::shell
