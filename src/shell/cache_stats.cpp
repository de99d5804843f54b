/*
 * Walks a cache folder tree and reports each regular file with a cache extension to a callback,
 * from which the totals of count and bytes are summed. Folders that can't be listed are passed
 * over without an error, so the totals cover what could be read.
 */
#include "shell/cache_stats.h"

#include <sys/stat.h>

#include <system_error>
#include <vector>

namespace fw::shell {
namespace {

namespace fs = std::filesystem;

// The comparison is case-sensitive: "a.webp" counts, "a.WEBP" does not.
bool is_cache_file_name(const fs::path& name) {
  const fs::path extension = name.extension();  // ".webp"; empty for ".webp" alone
  return extension == ".webp" || extension == ".blob" || extension == ".json";
}

}  // namespace

void walk_cache_files(const fs::path& folder, const std::function<void(const CacheFileEntry&)>& visit) {
  // A stack of open listings stands in for recursion; the last one is the folder being read.
  std::vector<fs::directory_iterator> open;
  std::error_code error;
  open.emplace_back(folder, error);
  if (error) return;  // unreadable folder: adds nothing
  while (!open.empty()) {
    fs::directory_iterator& it = open.back();
    if (it == fs::directory_iterator()) {
      open.pop_back();
      continue;
    }
    // Copied before the iterator moves on, since the path belongs to the current entry.
    const fs::path path = it->path();
    // Must happen before a subfolder is pushed: push_back may move the vector's elements, after
    // which `it` is no longer valid.
    it.increment(error);
    if (error) it = fs::directory_iterator();  // a listing that fails ends that folder
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;  // never follows a link
    if (S_ISDIR(st.st_mode)) {
      std::error_code sub_error;
      fs::directory_iterator sub(path, sub_error);
      if (!sub_error) open.push_back(std::move(sub));
    } else if (S_ISREG(st.st_mode) && is_cache_file_name(path.filename())) {
      // A time before 1970 is negative and would turn into a huge unsigned number, so -5 becomes
      // 0.
      const std::uint64_t modified = st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(st.st_mtim.tv_sec);
      visit(CacheFileEntry{path, static_cast<std::uint64_t>(st.st_size), modified});
    }
  }
}

CacheDirStats sum_cache_dir_stats(const fs::path& folder) {
  CacheDirStats stats;
  walk_cache_files(folder, [&stats](const CacheFileEntry& entry) {
    ++stats.file_count;
    stats.total_bytes += entry.size;
  });
  return stats;
}

fs::path bundle_cache_root(const fs::path& bundle) { return bundle / ".cache" / "v1"; }

}  // namespace fw::shell
