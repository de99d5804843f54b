// The four library folders and their place in the asset scope. The resolver reads the environment
// afresh on every call and keeps no state; any thread, also several at once (a folder that already
// exists counts as created). Blocking file-system calls.
//
// Defaults follow the XDG user folders: the videos folder (XDG_VIDEOS_DIR of
// "$XDG_CONFIG_HOME/user-dirs.dirs", else ~/Videos) for `VideoExport` and `Project`, the pictures
// folder (XDG_PICTURES_DIR, else ~/Pictures) for the image kinds.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fw::library {

enum class LibraryDirectoryKind { VideoExport = 0, Project = 1, ImageExport = 2, ScreenshotProject = 3 };

// "VideoExport", "Project", "ImageExport", "ScreenshotProject".
const char* kind_name(LibraryDirectoryKind kind);

// The folder of `kind`, created with its missing parents (0777 before the umask). Error texts:
// "FRAMEWELL_VIDEO_EXPORT_DIRECTORY must be an absolute path", "Failed to create configured video
// export directory {}: {}", "FRAMEWELL_LIBRARY_ROOT must be an absolute path", "Failed to create
// configured Framewell library directory {}: {}", "Could not determine video directory", "Could not
// determine pictures directory", "Failed to create directory {}: {}".
std::expected<std::filesystem::path, std::string> resolve_library_directory(LibraryDirectoryKind kind);

// A configured variable's value: set, valid UTF-8 and not blank after trimming Unicode white space.
std::optional<std::string> configured_value(const char* variable);
// Trims Unicode white space from both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

// The shell's step that opens one folder (and its canonical form) to the asset protocol; answers
// its error text. The start-up code in src/lib wires it to the web-view shell's
// `allow_asset_access_for_parent`.
using AllowAssetAccess = std::function<std::expected<void, std::string>(const std::filesystem::path&)>;

// Resolves every kind (Project, ScreenshotProject, VideoExport, ImageExport) and opens each folder to
// the asset scope; failures print "⚠️ library asset scope: no root for {}: {}" or
// "⚠️ library asset scope: {}" to standard error and the next kind goes on. Never fails.
void allow_library_roots_in_asset_scope(const AllowAssetAccess& allow);

}  // namespace fw::library
