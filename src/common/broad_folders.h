// The one rule for folders too broad to open to pages whole (the asset-protocol scope): the root,
// every folder directly under it ("/tmp", "/home", "/usr", …), the home folder, the data, config,
// cache and state folders, and every ancestor of these four or of the home folder.
#pragma once

#include <filesystem>
#include <optional>

namespace fw {

// The folders the rule guards; an empty member guards nothing.
struct GuardedFolders {
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> data;
  std::optional<std::filesystem::path> config;
  std::optional<std::filesystem::path> cache;
  std::optional<std::filesystem::path> state;
};

// The paths module's folders (reads the environment). Any thread.
GuardedFolders guarded_folders_from_environment();

// True when `folder` may not be opened whole. `folder` is taken lexically (".." and "." folded, a
// relative one against the working folder); each guarded folder both as written and with its
// symbolic links resolved. Any thread.
bool too_broad_to_grant(const std::filesystem::path& folder, const GuardedFolders& guarded);

}  // namespace fw
