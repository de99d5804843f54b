/*
 * Carries out file requests: testing a path, encoding a video as a data URL, copying or saving a
 * file, and moving an item to the Trash. Copying and saving take the same route: a temporary file
 * beside the target is filled and then put in the target's place, so a failure on the way leaves
 * the old target whole. Deletion resolves the path first, makes its checks on the result, and
 * hands that same result to the trash callback. Errors come back as text whose opening words name
 * the step that failed.
 */
#include "library/file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gio.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "common/base64_append.h"
#include "common/file_copy.h"
#include "common/file_read.h"
#include "common/os_error.h"
#include "export/export_file.h"
#include "library/bundle_media.h"
#include "library/export_image.h"
#include "library/library_folders.h"

namespace fw::library {
namespace {

namespace fs = std::filesystem;

// Text and newline go out in one call, so lines from different threads do not mix. The flush makes
// the line appear at once even when standard output is a pipe.
void print_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Two paths are the same when each lies within the other; this relies on lies_within counting a
// path as within itself.
bool same_path(const fs::path& a, const fs::path& b) { return lies_within(a, b) && lies_within(b, a); }

std::expected<std::string, std::string> read_failure(const std::string& cause) {
  return std::unexpected("Failed to read video file: " + cause);
}

}  // namespace

bool local_path_exists(std::string_view path) {
  struct stat status {};
  const std::string text(path);
  // With an embedded NUL, stat would see just the part before it and answer for a different path.
  return !text.empty() && text.find('\0') == std::string::npos && ::stat(text.c_str(), &status) == 0;
}

std::expected<std::string, std::string> read_video_data_url(std::string_view file_path, std::uint64_t limit) {
  std::string text(file_path);
  for (std::size_t at; (at = text.find("file://")) != std::string::npos;) text.erase(at, 7);
  print_line("Reading video file: " + text);

  auto file = open_regular_file(text, limit);
  if (!file) return read_failure(file.error().text);
  const int fd = file->fd();
  const auto too_large = [&] { return read_failure(fmt::format("{} is larger than {} bytes", text, limit)); };

  static constexpr std::string_view kPrefix = "data:video/mp4;base64,";
  std::string answer;
  // The size at opening gives the usual final length, which avoids regrowing a large string; it is
  // a hint, not a bound.
  answer.reserve(kPrefix.size() + base64_length(static_cast<std::size_t>(file->size())));
  answer.append(kPrefix);
  // Whole groups of three bytes encode alone, so the text grows chunk by chunk.
  std::vector<std::uint8_t> chunk(3 << 20);
  // Bytes at the front of the chunk that are read but not yet encoded.
  std::size_t pending = 0;
  std::uint64_t total = 0;
  for (;;) {
    // The length asked for must not be 0, or read would answer 0 and look like the end of the
    // file. It cannot be, because a full chunk is encoded and emptied below before the next turn.
    const ssize_t got = ::read(fd, chunk.data() + pending, chunk.size() - pending);
    if (got < 0) {
      // A signal interrupted the call before any data came, so it is tried again.
      if (errno == EINTR) continue;
      return read_failure(os_error_text(errno));
    }
    total += static_cast<std::uint64_t>(got);
    // Counts the bytes really read, since the file may grow after it was opened.
    if (total > limit) return too_large();
    pending += static_cast<std::size_t>(got);
    const bool end = got == 0;
    // Before the end just whole groups of three are taken, because padding may stand nowhere but
    // at the end of the text. A file of 3 MiB + 1 bytes encodes 3145728 bytes first and then its
    // last byte as four characters with padding.
    const std::size_t ready = end ? pending : pending / 3 * 3;
    // Short reads collect until the chunk is full or the file ends.
    if (ready > 0 && (end || pending == chunk.size())) {
      append_base64(answer, std::span(chunk.data(), ready));
      // Moves an unencoded rest to the front. A full chunk is a multiple of three, so none remains
      // now; another chunk size could leave one or two bytes.
      std::copy(chunk.begin() + static_cast<std::ptrdiff_t>(ready), chunk.begin() + static_cast<std::ptrdiff_t>(pending),
                chunk.begin());
      pending -= ready;
    }
    if (end) break;
  }
  print_line(fmt::format("Video file read successfully: {} bytes", total));
  return answer;
}

std::expected<void, std::string> copy_export_file(const fs::path& source, const fs::path& destination, bool cleanup_source) {
  const bool image_export = is_export_image(source);
  if (cleanup_source && !image_export) return std::unexpected(std::string("Only a rendered image export can be removed after copying"));
  std::error_code source_error, destination_error;
  // Resolving fails for a destination that does not exist yet, which means it is not the source,
  // and the copy goes on. A missing source is reported by the copy step.
  const fs::path canonical_source = fs::canonical(source, source_error);
  const fs::path canonical_destination = fs::canonical(destination, destination_error);
  // Must come before the cleanup: otherwise a copy onto itself would end by removing the only
  // file.
  if (!source_error && !destination_error && same_path(canonical_source, canonical_destination)) return {};

  auto temp = exports::create_sibling_temp_file(destination);
  if (!temp) return std::unexpected("Could not prepare export destination: " + temp.error());
  if (auto copied = copy_file_onto(source, temp->descriptor()); !copied) {
    exports::discard_temp_file(std::move(*temp));
    return std::unexpected("Failed to copy file: " + copied.error());
  }
  // Marked before the rename, so the file already carries the mark when it appears under its final
  // name. No result is checked, so a mark that cannot be set does not stop the copy.
  if (image_export) exports::mark_image_export(temp->path());
  if (auto persisted = exports::persist_temp_file(std::move(*temp), destination); !persisted) {
    return std::unexpected("Failed to save export: " + persisted.error());
  }
  // The source goes last, once the copy is in place. A failed removal is ignored because the
  // export itself has succeeded.
  if (cleanup_source) {
    std::error_code ignored;
    fs::remove(source, ignored);
  }
  return {};
}

std::expected<fs::path, std::string> save_to_downloads(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                       const std::optional<fs::path>& downloads) {
  if (!downloads) return std::unexpected(std::string("Could not find Downloads directory"));
  // The name must be one plain component: a slash could lead out of the folder, "." and ".." name
  // folders, and a NUL would shorten the name at the system call.
  if (file_name.empty() || file_name == "." || file_name == ".." || file_name.find('/') != std::string_view::npos ||
      file_name.find('\0') != std::string_view::npos) {
    return std::unexpected(fmt::format("Invalid file name: {}", file_name));
  }
  const fs::path target = *downloads / std::string(file_name);
  auto temp = exports::create_sibling_temp_file(target);
  if (!temp) return std::unexpected("Failed to save file: " + temp.error());
  if (auto written = temp->write(bytes); !written) {
    exports::discard_temp_file(std::move(*temp));
    return std::unexpected("Failed to save file: " + written.error());
  }
  // The temporary file is handed over by the move, so there is nothing left to discard here if
  // this fails.
  if (auto persisted = exports::persist_temp_file(std::move(*temp), target); !persisted) {
    return std::unexpected("Failed to save file: " + persisted.error());
  }
  return target;
}

// Blocks without a cancellable. The GFile is released on both paths before the result is looked
// at, and the GError belongs to this function once it is set.
std::expected<void, std::string> trash_with_gio(const fs::path& item) {
  GFile* file = g_file_new_for_path(item.c_str());
  GError* error = nullptr;
  const gboolean moved = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (moved) return {};
  // The message is copied first, because g_error_free releases its text.
  std::string message = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return std::unexpected(std::move(message));
}

std::vector<fs::path> library_folders_now() {
  std::vector<fs::path> folders;
  for (auto kind : {LibraryDirectoryKind::VideoExport, LibraryDirectoryKind::Project, LibraryDirectoryKind::ImageExport,
                    LibraryDirectoryKind::ScreenshotProject}) {
    if (auto folder = resolve_library_directory(kind)) folders.push_back(*folder);
  }
  return folders;
}

std::expected<void, std::string> delete_browser_item(std::string_view path, const std::optional<fs::path>& home,
                                                     const std::vector<fs::path>& library_folders, const TrashItem& trash) {
  if (!local_path_exists(path)) return std::unexpected(fmt::format("Path does not exist: {}", path));
  std::error_code ec;
  // Links and ".." are resolved before the checks, so a link is judged by its target, and the
  // target is what moves to the Trash.
  const fs::path resolved = fs::canonical(fs::path(std::string(path)), ec);
  if (ec) return std::unexpected("Cannot resolve path: " + os_error_text(ec));
  if (resolved == resolved.root_path()) return std::unexpected(std::string("Refusing to trash a filesystem root"));
  if (home && !home->empty() && same_path(resolved, *home)) {
    return std::unexpected(std::string("Refusing to trash the home directory"));
  }
  // Strictly inside a library folder, and no library folder itself (the default Projects folders lie
  // inside the export folders) nor one that holds a library folder.
  bool inside = false;
  bool holds_library = false;
  for (const auto& folder : library_folders) {
    std::error_code folder_error;
    const fs::path canonical = fs::canonical(folder, folder_error);
    // A folder that cannot be resolved, such as one not created yet, neither permits nor forbids
    // anything.
    if (folder_error) continue;
    // The loop must see every folder. With Videos/Framewell and Videos/Framewell/Projects in the
    // list, the second lies inside the first, and only its own turn forbids trashing it.
    if (lies_within(canonical, resolved)) holds_library = true;
    if (lies_within(resolved, canonical) && !same_path(resolved, canonical)) inside = true;
  }
  inside = inside && !holds_library;
  if (!inside) return std::unexpected(fmt::format("Refusing to trash an item outside the library: {}", resolved.string()));
  if (auto moved = trash(resolved); !moved) return std::unexpected("Failed to move to Trash: " + moved.error());
  return {};
}

}  // namespace fw::library
