/*
 * Works out where each kind of library output lives, creates that folder and opens it to the asset
 * scope. A lookup tries the configured variables first, the video export folder ahead of the
 * library root, and falls back to the user's videos or pictures folder. A variable that is set but
 * unusable as a path ends the lookup with an error instead of falling through. Nothing is cached,
 * so a changed variable or a deleted folder is noticed on the next call.
 */
#include "library/library_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "common/paths.h"
#include "common/utf8.h"

namespace fw::library {
namespace {

namespace fs = std::filesystem;

using utf8::is_unicode_space;

// Joins with one separator, none added when `base` already ends with a slash.
fs::path join(const fs::path& base, std::string_view part) {
  std::string text = base.string();
  // An empty base gets no slash, which would turn a relative part into an absolute path.
  if (!text.empty() && text.back() != '/') text += '/';
  text += part;
  return fs::path(text);
}

// mkdir -p with 0777 before the umask; an existing folder is success, anything else there fails.
std::expected<void, std::string> create_folder(const fs::path& folder) {
  struct stat st {};
  // `stat` follows links, so a link to a folder counts as one. Its own failure is not reported:
  // the creation below gives the error that matters.
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(std::string(std::strerror(EEXIST)));
  }
  const fs::path parent = folder.parent_path();
  // The recursion climbs to the nearest existing ancestor. It stops at an empty parent (a bare
  // relative name) and at the root, which is its own parent.
  if (!parent.empty() && parent != folder) {
    if (auto made = create_folder(parent); !made) return made;
  }
  if (::mkdir(folder.c_str(), 0777) == 0) return {};
  // Kept before the next `stat`, which may overwrite `errno`.
  const int error = errno;
  // Also covers a trailing slash: for `/x/out/` the parent is `/x/out`, which the recursion has
  // just made, so `mkdir` reports EEXIST for a folder that is there.
  if (error == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};  // made meanwhile
  return std::unexpected(std::string(std::strerror(error)));
}

// Used just below a configured root, where the four kinds get four separate folders, unlike the
// defaults.
const char* folder_below_root(LibraryDirectoryKind kind) {
  switch (kind) {
    case LibraryDirectoryKind::VideoExport: return "Videos";
    case LibraryDirectoryKind::Project: return "Projects";
    case LibraryDirectoryKind::ImageExport: return "Images";
    case LibraryDirectoryKind::ScreenshotProject: return "Screenshot Projects";
  }
  return "Projects";
}

bool is_video_kind(LibraryDirectoryKind kind) {
  return kind == LibraryDirectoryKind::VideoExport || kind == LibraryDirectoryKind::Project;
}

}  // namespace

const char* kind_name(LibraryDirectoryKind kind) {
  switch (kind) {
    case LibraryDirectoryKind::VideoExport: return "VideoExport";
    case LibraryDirectoryKind::Project: return "Project";
    case LibraryDirectoryKind::ImageExport: return "ImageExport";
    case LibraryDirectoryKind::ScreenshotProject: return "ScreenshotProject";
  }
  return "Project";
}

// The result is a view into `text` and lives no longer than it does. Bytes that don't decode count
// as content and stop the trimming; all-blank text gives an empty view.
std::string_view trim_unicode_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const auto decoded = utf8::decode_at(text, start);
    if (!decoded || !is_unicode_space(decoded->first)) break;
    start += decoded->second;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Continuation bytes look like 10xxxxxx, so for a trailing U+00A0 (C2 A0) this steps from A0
    // back to C2.
    std::size_t begin = end - 1;  // find the start of the last sequence
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    const auto decoded = utf8::decode_at(text, begin);
    // The length check stops at a stray byte after a space: in `a`, space, 0x80 the space decodes
    // but ends at 2, not 3, and cutting there would drop the stray byte.
    if (!decoded || begin + decoded->second != end || !is_unicode_space(decoded->first)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

// Invalid UTF-8 and blank values count as unset, so callers fall back to their defaults. A
// returned string is never empty, which lets them call `front()` on it.
std::optional<std::string> configured_value(const char* variable) {
  const char* raw = std::getenv(variable);
  if (raw == nullptr) return std::nullopt;
  const std::string_view value(raw);
  if (!utf8::is_valid(value)) return std::nullopt;
  const std::string_view trimmed = trim_unicode_space(value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::expected<fs::path, std::string> resolve_library_directory(LibraryDirectoryKind kind) {
  if (kind == LibraryDirectoryKind::VideoExport) {
    if (auto value = configured_value("FRAMEWELL_VIDEO_EXPORT_DIRECTORY")) {
      // `~` is not expanded, so `~/x` is refused as well.
      if (value->front() != '/') return std::unexpected(std::string("FRAMEWELL_VIDEO_EXPORT_DIRECTORY must be an absolute path"));
      if (auto made = create_folder(*value); !made) {
        return std::unexpected(fmt::format("Failed to create configured video export directory {}: {}", *value, made.error()));
      }
      return fs::path(*value);
    }
  }
  if (auto root = configured_value("FRAMEWELL_LIBRARY_ROOT")) {
    if (root->front() != '/') return std::unexpected(std::string("FRAMEWELL_LIBRARY_ROOT must be an absolute path"));
    const fs::path folder = join(*root, folder_below_root(kind));
    if (auto made = create_folder(folder); !made) {
      return std::unexpected(
          fmt::format("Failed to create configured Framewell library directory {}: {}", folder.string(), made.error()));
    }
    return folder;
  }
  const auto base = is_video_kind(kind) ? fw::paths::videos_dir() : fw::paths::pictures_dir();
  if (!base) {
    return std::unexpected(std::string(is_video_kind(kind) ? "Could not determine video directory"
                                                           : "Could not determine pictures directory"));
  }
  fs::path folder = join(*base, "Framewell");
  // Both project kinds use the same subfolder name; the base, videos or pictures, tells them
  // apart.
  if (kind == LibraryDirectoryKind::Project || kind == LibraryDirectoryKind::ScreenshotProject) {
    folder = join(folder, "Projects");
  }
  if (auto made = create_folder(folder); !made) {
    return std::unexpected(fmt::format("Failed to create directory {}: {}", folder.string(), made.error()));
  }
  return folder;
}

void allow_library_roots_in_asset_scope(const AllowAssetAccess& allow) {
  constexpr LibraryDirectoryKind kOrder[] = {LibraryDirectoryKind::Project, LibraryDirectoryKind::ScreenshotProject,
                                             LibraryDirectoryKind::VideoExport, LibraryDirectoryKind::ImageExport};
  for (LibraryDirectoryKind kind : kOrder) {
    auto folder = resolve_library_directory(kind);
    if (!folder) {
      std::fputs(fmt::format("⚠️ library asset scope: no root for {}: {}\n", kind_name(kind), folder.error()).c_str(), stderr);
      continue;
    }
    // An empty callback counts as success, and the folder has been created all the same.
    auto allowed = allow ? allow(*folder) : std::expected<void, std::string>();
    if (!allowed) std::fputs(fmt::format("⚠️ library asset scope: {}\n", allowed.error()).c_str(), stderr);
  }
}

}  // namespace fw::library
