/*
 * Keeps the parsed fields of save files in a two-level map, folder then file name, where a lookup
 * counts as a hit if the stored file version equals the caller's.
 */
#include "library/save_fields_memo.h"

#include <sys/stat.h>

namespace fw::library {

std::optional<FileVersion> file_version(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return FileVersion{static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                     static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

SaveFieldsMemo& SaveFieldsMemo::instance() {
  static SaveFieldsMemo memo;
  return memo;
}

std::optional<SaveFields> SaveFieldsMemo::find(const std::filesystem::path& file, const FileVersion& version) const {
  std::lock_guard lock(mutex_);
  // Keys are path texts as spelled, not canonical paths, so callers must write a folder the same
  // way here, in remember and in keep_only.
  auto folder = folders_.find(file.parent_path().string());
  if (folder == folders_.end()) return std::nullopt;
  auto entry = folder->second.find(file.filename().string());
  // An outdated entry stays until remember overwrites it or keep_only drops it.
  if (entry == folder->second.end() || !(entry->second.version == version)) return std::nullopt;
  return entry->second.fields;
}

void SaveFieldsMemo::remember(const std::filesystem::path& file, const FileVersion& version, const SaveFields& fields) {
  std::lock_guard lock(mutex_);
  folders_[file.parent_path().string()][file.filename().string()] = Entry{version, fields};
}

void SaveFieldsMemo::keep_only(const std::filesystem::path& folder, const std::set<std::string>& names) {
  std::lock_guard lock(mutex_);
  auto found = folders_.find(folder.string());
  if (found == folders_.end()) return;
  std::erase_if(found->second, [&names](const auto& entry) { return !names.contains(entry.first); });
  // A folder without entries is removed, so the outer map does not collect empty ones.
  if (found->second.empty()) folders_.erase(found);
}

}  // namespace fw::library
