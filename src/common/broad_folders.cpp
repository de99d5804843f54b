#include "common/broad_folders.h"

#include <iterator>
#include <system_error>
#include <vector>

#include "common/paths.h"

namespace fw {
namespace {

namespace fs = std::filesystem;

// Absolute and lexically normal, without a trailing separator.
fs::path normal(const fs::path& path) {
  std::error_code error;
  fs::path out = (path.is_absolute() ? path : fs::absolute(path, error)).lexically_normal();
  if (out.has_relative_path() && !out.has_filename()) out = out.parent_path();
  return out;
}

// Whether `ancestor` is `path` or one of its parents (both normal).
bool holds(const fs::path& ancestor, const fs::path& path) {
  auto a = ancestor.begin();
  auto p = path.begin();
  for (; a != ancestor.end(); ++a, ++p) {
    if (p == path.end() || *a != *p) return false;
  }
  return true;
}

}  // namespace

GuardedFolders guarded_folders_from_environment() {
  return {paths::home_dir(), paths::data_dir(), paths::config_dir(), paths::cache_dir(), paths::state_dir()};
}

bool too_broad_to_grant(const fs::path& folder, const GuardedFolders& guarded) {
  const fs::path candidate = normal(folder);
  // The root has no relative part; a folder directly under it has one component.
  const fs::path below_root = candidate.relative_path();
  if (std::distance(below_root.begin(), below_root.end()) <= 1) return true;
  for (const auto* member : {&guarded.home, &guarded.data, &guarded.config, &guarded.cache, &guarded.state}) {
    if (!*member || (*member)->empty()) continue;
    std::vector<fs::path> forms{normal(**member)};
    std::error_code error;
    if (fs::path resolved = fs::weakly_canonical(**member, error); !error && !resolved.empty()) {
      forms.push_back(normal(resolved));
    }
    for (const auto& form : forms) {
      if (holds(candidate, form)) return true;
    }
  }
  return false;
}

}  // namespace fw
