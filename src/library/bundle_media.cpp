/*
 * Stores media bytes under generated names and deletes uploads again. Both savers create their
 * folder, build a name from cleaned text and a time tag, and write through write_in_place. Uploads
 * go into the "uploads" folder of a recognised bundle, or else into the local uploads folder;
 * deletion accepts files in those same two places, and recognised_bundle decides for both.
 * Failures come back as text with a prefix that names the step.
 */
#include "library/bundle_media.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "common/os_error.h"
#include "common/paths.h"
#include "config/app_identity.h"
#include "library/bundle_values.h"
#include "library/library_folders.h"

namespace fw::library {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoAppDataDir = "No home directory found";

// Plain range tests, so the result does not depend on the locale as std::isalnum does.
bool is_ascii_alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The last component of a page's name read as a path; trailing separators do not count, and "." and
// ".." name no file.
std::optional<std::string_view> last_component(std::string_view name) {
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  // Only "/" separates: "/a/b.png/" gives "b.png", while a backslash stays part of the name.
  const std::size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

}  // namespace

std::string time_tag(std::chrono::system_clock::time_point now) {
  const auto since = now.time_since_epoch();
  // A clock set before the epoch gives the plain tag "0", which keeps minus signs out of file
  // names.
  if (since < std::chrono::nanoseconds(0)) return "0";
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // The nanoseconds are padded to nine digits: 5 ns after second 1 gives "1-000000005".
  return fmt::format("{}-{:09}", nanos / 1'000'000'000, nanos % 1'000'000'000);
}

// Drops every character but ASCII letters and digits, so no dot or slash gets into the name:
// "../x" becomes "x". Case is kept, and an absent extension or one with nothing left becomes
// "webm".
std::string clean_inline_extension(const std::optional<std::string>& extension) {
  std::string kept;
  if (extension) {
    for (unsigned char c : *extension) {
      if (is_ascii_alnum(c)) kept.push_back(static_cast<char>(c));
    }
  }
  return kept.empty() ? "webm" : kept;
}

// "/tmp/My Clip.PNG" with tag "T" gives "My_Clip-T.png": the folder is dropped, the space becomes
// "_" and the extension is lowercased. The cleaned parts hold no "/", so they cannot lead out of
// the folder the caller picks.
std::string upload_file_name(std::string_view file_name, std::string_view tag) {
  std::string stem;
  std::string extension;
  if (auto last = last_component(file_name)) {
    std::string_view raw_stem = *last;
    if (auto ext = name_extension(*last)) {
      // The extension comes without its dot, so one more character is cut: "a.png" leaves "a".
      raw_stem = last->substr(0, last->size() - ext->size() - 1);
      for (unsigned char c : *ext) {
        if (is_ascii_alnum(c)) extension.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
      }
    }
    // One "_" per character, whatever its length in bytes: continuation bytes add nothing.
    for (unsigned char c : raw_stem) {
      if (is_ascii_alnum(c) || c == '-') {
        stem.push_back(static_cast<char>(c));
      } else if ((c & 0xC0) != 0x80) {
        // An "é" in two bytes, 0xC3 0xA9, adds one "_" for the first byte and nothing for the
        // second.
        stem.push_back('_');
      }
    }
    // Strips "_" from both ends, so "__a_b_" becomes "a_b". A stem of underscores alone becomes
    // empty and then "upload".
    const std::size_t first = stem.find_first_not_of('_');
    stem = first == std::string::npos ? std::string() : stem.substr(first, stem.find_last_not_of('_') - first + 1);
  }
  if (stem.empty()) stem = "upload";
  if (extension.empty()) extension = "bin";
  return fmt::format("{}-{}.{}", stem, tag, extension);
}

// Judges by the name alone and does not look at the disk. The extension must be exactly
// "framewell", in lower case; trailing slashes are allowed, and the returned path keeps them.
std::optional<fs::path> recognised_bundle(const std::optional<std::string>& bundle_path) {
  if (!bundle_path) return std::nullopt;
  const std::string_view trimmed = trim_unicode_space(*bundle_path);
  if (trimmed.empty()) return std::nullopt;
  const auto last = last_component(trimmed);
  const auto ext = last ? name_extension(*last) : std::nullopt;
  if (!ext || *ext != "framewell") return std::nullopt;
  return fs::path(std::string(trimmed));
}

std::optional<fs::path> local_uploads_dir() {
  auto data = paths::data_dir();
  if (!data) return std::nullopt;
  return *data / std::string(config::kIdentifier) / "local-uploads";
}

// Compares whole components, so "/a/up2/x" is not within "/a/up" although the text begins alike.
// It follows no links and resolves no "..", so callers must pass resolved paths. A path equal to
// the folder counts as within.
bool lies_within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator of the folder
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// Writes under the final name with no temporary file: an existing file is emptied first, and after
// an error the bytes written so far remain.
std::expected<void, std::string> write_in_place(const fs::path& path, std::span<const std::uint8_t> bytes) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  // A write may take fewer bytes than offered, so the loop goes on from where it stopped. Empty
  // input skips the loop and leaves an empty file.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      const int error = errno;
      ::close(fd);
      return std::unexpected(os_error_text(error));
    }
    done += static_cast<std::size_t>(put);
  }
  // Some file systems report a failed write only at close. After EINTR the call is not repeated,
  // since Linux has already released the descriptor and its number may be in use again.
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(os_error_text(errno));
  return {};
}

std::expected<fs::path, std::string> save_inline_audio(const fs::path& recording_dir, std::span<const std::uint8_t> bytes,
                                                       const std::optional<std::string>& extension,
                                                       std::chrono::system_clock::time_point now) {
  std::error_code ec;
  fs::create_directories(recording_dir, ec);
  if (ec) return std::unexpected("mkdir: " + os_error_text(ec));
  const fs::path path = recording_dir / fmt::format("inline-audio-{}.{}", time_tag(now), clean_inline_extension(extension));
  if (auto written = write_in_place(path, bytes); !written) return std::unexpected("write: " + written.error());
  return path;
}

std::expected<fs::path, std::string> save_upload_media(std::string_view file_name, std::span<const std::uint8_t> bytes,
                                                       const std::optional<std::string>& bundle_path,
                                                       const std::optional<fs::path>& local_uploads,
                                                       std::chrono::system_clock::time_point now) {
  fs::path folder;
  // A recognised bundle wins over the local folder. Its "uploads" folder is created below together
  // with any missing parents.
  if (auto bundle = recognised_bundle(bundle_path)) {
    folder = *bundle / "uploads";
  } else if (local_uploads) {
    folder = *local_uploads;
  } else {
    return std::unexpected(fmt::format("resolve app data dir: {}", kNoAppDataDir));
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("create local uploads dir {}: {}", folder.string(), os_error_text(ec)));
  const fs::path path = folder / upload_file_name(file_name, time_tag(now));
  if (auto written = write_in_place(path, bytes); !written) return std::unexpected("write upload file: " + written.error());
  return path;
}

std::expected<void, std::string> delete_upload_media(std::string_view file_path, const std::optional<std::string>& bundle_path,
                                                     const std::optional<fs::path>& local_uploads) {
  const std::string_view trimmed = trim_unicode_space(file_path);
  // A blank path means there is nothing to delete and counts as success.
  if (trimmed.empty()) return {};
  std::error_code ec;
  // Links and ".." are resolved before the folder check, so it judges the file that would really
  // be removed.
  const fs::path canonical = fs::canonical(fs::path(std::string(trimmed)), ec);
  // A file that is already gone counts as deleted, so a repeated request succeeds.
  if (ec == std::errc::no_such_file_or_directory) return {};
  if (ec) return std::unexpected("resolve upload file path: " + os_error_text(ec));
  // Folders and other non-regular files are left in place without an error.
  if (!fs::is_regular_file(canonical, ec)) return {};

  if (!local_uploads) return std::unexpected(fmt::format("resolve app data dir: {}", kNoAppDataDir));
  std::vector<fs::path> allowed{*local_uploads};
  if (auto bundle = recognised_bundle(bundle_path)) allowed.push_back(*bundle / "uploads");
  bool inside = false;
  for (const auto& folder : allowed) {
    std::error_code resolve_error;
    fs::path resolved = fs::canonical(folder, resolve_error);
    // The folder is resolved like the file, or a link on the way to it would make its own files
    // look foreign. If it cannot be resolved, it is compared as given.
    if (lies_within(canonical, resolve_error ? folder : resolved)) {
      inside = true;
      break;
    }
  }
  if (!inside) return std::unexpected(fmt::format("refusing to delete non-upload file {}", canonical.string()));
  // A false result without an error means the file vanished after the checks, which is success as
  // well.
  if (!fs::remove(canonical, ec) || ec) {
    if (ec) return std::unexpected(fmt::format("delete upload file {}: {}", canonical.string(), os_error_text(ec)));
  }
  return {};
}

}  // namespace fw::library
