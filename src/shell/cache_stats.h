// Size figures of a project bundle's caches, for the `cache_stats` command, and the walk of a cache
// folder that `cache_stats` and the library's `cache_prune` share, so that both see the same files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace fw::shell {

struct CacheDirStats {
  std::uint64_t file_count = 0;
  std::uint64_t total_bytes = 0;
};

// One cache file met by the walk.
struct CacheFileEntry {
  std::filesystem::path path;  // the walked folder joined with the entry's name
  std::uint64_t size = 0;      // bytes
  std::uint64_t modified = 0;  // modification time in whole seconds since the epoch; 0 before it
};

// Walks `folder` at any depth, depth first in listing order (a sub-folder's files come at its place),
// and calls `visit` for each regular file whose extension is exactly "webp", "blob" or "json".
// Symbolic links are neither followed nor counted, so a link cycle cannot keep the walk going and no
// file outside `folder` is met. An unreadable folder adds nothing; an entry whose metadata cannot be
// read is skipped. Never fails. Any thread.
void walk_cache_files(const std::filesystem::path& folder, const std::function<void(const CacheFileEntry&)>& visit);

// The count and summed sizes of the files `walk_cache_files` meets. Any thread (it runs on the main
// thread for the command).
CacheDirStats sum_cache_dir_stats(const std::filesystem::path& folder);

// The cache root of a bundle: "<bundle>/.cache/v1".
std::filesystem::path bundle_cache_root(const std::filesystem::path& bundle);

}  // namespace fw::shell
