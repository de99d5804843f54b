// The user's standard folders, by the XDG conventions. Every subsystem finds its folders here.
//
// Each call reads the environment afresh (nothing is cached), so any thread may call any function.
// An XDG_* variable counts only when it holds an absolute path; otherwise the default below the home
// folder applies. Results are empty where the folder cannot be determined (no home and no absolute
// XDG_* value).
#pragma once

#include <filesystem>
#include <optional>

namespace fw::paths {

using std::filesystem::path;

// HOME when it is set and non-empty, else the home folder of the user database entry of this uid.
std::optional<path> home_dir();

// $XDG_DATA_HOME, else ~/.local/share. Stands for "Application Support".
std::optional<path> data_dir();
// $XDG_CACHE_HOME, else ~/.cache.
std::optional<path> cache_dir();
// $XDG_STATE_HOME, else ~/.local/state. Holds the logs.
std::optional<path> state_dir();
// $XDG_CONFIG_HOME, else ~/.config.
std::optional<path> config_dir();

// The user folders named in "<config_dir>/user-dirs.dirs" (XDG_VIDEOS_DIR, XDG_PICTURES_DIR,
// XDG_DOWNLOAD_DIR, written "$HOME/…" or as an absolute path); defaults ~/Videos, ~/Pictures,
// ~/Downloads.
std::optional<path> videos_dir();
std::optional<path> pictures_dir();
std::optional<path> downloads_dir();

// $TMPDIR when absolute, else "/tmp". Always answers.
path temp_dir();

}  // namespace fw::paths
