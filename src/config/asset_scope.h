// The asset-protocol scope at start-up: the configured globs with their folder variables resolved.
// Pure apart from scope_folders_from_environment(), which reads the environment and the XDG user-dirs
// file; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/broad_folders.h"

namespace fw::config {

// The folders behind the scope variables. Empty where the folder is not configured.
struct ScopeFolders {
  std::optional<std::filesystem::path> video;      // $VIDEO: the XDG videos folder
  std::optional<std::filesystem::path> picture;    // $PICTURE: the XDG pictures folder
  std::optional<std::filesystem::path> download;   // $DOWNLOAD: the XDG downloads folder
  std::optional<std::filesystem::path> app_data;   // $APPDATA: "$XDG_DATA_HOME/app.framewell"
  std::optional<std::filesystem::path> app_cache;  // $APPCACHE: "$XDG_CACHE_HOME/app.framewell"
  GuardedFolders guarded;  // a folder too broad to grant (common/broad_folders.h) is dropped
};

ScopeFolders scope_folders_from_environment();

// A literal path as a glob that matches only itself: "*", "?" and "[" become the one-character
// classes "[*]", "[?]" and "[[]", which fnmatch(3) and webview::glob_matches read alike (neither
// needs a backslash, which webview::glob_matches takes literally).
std::string escape_glob(std::string_view literal);

// Each template ("$PICTURE/**") becomes an absolute glob below its folder, the folder's existing part
// resolved through symbolic links. A template whose folder is not configured, not absolute, or too
// broad to grant (as written or resolved) yields no glob at all. Templates without a known variable
// are dropped.
std::vector<std::string> resolve_asset_scope(std::span<const std::string> templates, const ScopeFolders& folders);

}  // namespace fw::config
