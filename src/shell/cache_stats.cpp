#include "shell/cache_stats.h"

#include <system_error>
#include <vector>

namespace fw::shell {
namespace {

namespace fs = std::filesystem;

bool is_cache_file_name(const fs::path& name) {
  const fs::path extension = name.extension();  // ".webp"; empty for ".webp" alone
  return extension == ".webp" || extension == ".blob" || extension == ".json";
}

}  // namespace

CacheDirStats sum_cache_dir_stats(const fs::path& folder) {
  CacheDirStats stats;
  std::vector<fs::path> pending{folder};
  while (!pending.empty()) {
    const fs::path current = std::move(pending.back());
    pending.pop_back();
    std::error_code error;
    fs::directory_iterator it(current, error);
    if (error) continue;  // unreadable folder: adds nothing
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
      if (error) break;
      const fs::directory_entry& entry = *it;
      std::error_code entry_error;
      const fs::file_status status = entry.symlink_status(entry_error);  // never follows a link
      if (entry_error) continue;
      if (fs::is_directory(status)) {
        pending.push_back(entry.path());
      } else if (fs::is_regular_file(status) && is_cache_file_name(entry.path().filename())) {
        const std::uintmax_t size = entry.file_size(entry_error);
        if (entry_error) continue;
        ++stats.file_count;
        stats.total_bytes += size;
      }
    }
  }
  return stats;
}

fs::path bundle_cache_root(const fs::path& bundle) { return bundle / ".cache" / "v1"; }

}  // namespace fw::shell
