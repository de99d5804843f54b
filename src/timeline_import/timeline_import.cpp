#include "timeline_import/timeline_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/file_copy.h"
#include "common/file_read.h"
#include "common/os_error.h"
#include "common/sha256.h"
#include "common/utf8.h"
#include "export/export_file.h"
#include "library/bundle_media.h"
#include "library/bundle_values.h"

namespace fw::timeline_import {
namespace {

namespace fs = std::filesystem;

std::string_view last_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The project folders that `source` claims to lie in: every prefix of it, as sent, whose last name
// ends ".framewell" or ".screenstudio" (so "P.screenstudio/recording/../../x" claims P too).
std::vector<fs::path> claimed_project_folders(std::string_view source) {
  std::vector<fs::path> folders;
  for (std::size_t end = 0; end < source.size(); ++end) {
    if (source[end] != '/' && end + 1 != source.size()) continue;
    const std::size_t stop = source[end] == '/' ? end : end + 1;
    const std::string_view prefix = source.substr(0, stop);
    const std::string_view name = last_name(prefix);
    if (name.size() > 10 && (name.ends_with(".framewell") || name.ends_with(".screenstudio"))) {
      folders.emplace_back(std::string(prefix));
    }
  }
  return folders;
}

// The file that the descriptor reads, whatever links led to it.
std::optional<fs::path> opened_file_path(int fd) {
  std::error_code ec;
  fs::path target = fs::read_symlink(fmt::format("/proc/self/fd/{}", fd), ec);
  if (ec) return std::nullopt;
  return target;
}

// The opened source must lie inside every project folder it claims, both resolved: a link inside an
// imported project that leads out of it is not followed out.
std::expected<void, std::string> check_confined(const std::string& source, int fd) {
  const std::vector<fs::path> folders = claimed_project_folders(source);
  if (folders.empty()) return {};
  const std::optional<fs::path> opened = opened_file_path(fd);
  for (const fs::path& folder : folders) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(folder, ec);
    if (ec || !opened || !library::lies_within(*opened, resolved)) {
      return std::unexpected(fmt::format("Cannot import {}: it resolves outside the project {}", source,
                                         utf8::lossy(folder.native())));
    }
  }
  return {};
}

// Streams the open source through one buffer into the digest. Error: the cause.
std::expected<std::string, std::string> digest_of(int fd) {
  std::vector<char> buffer(kDigestBufferBytes);
  Sha256Stream digest;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    if (got == 0) return digest.finish_hex();
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
}

std::expected<void, std::string> import_one(const std::string& source, const fs::path& folder, ImportMap& answer) {
  // Only a regular file: a FIFO, device or folder is refused before any byte is read.
  auto opened = open_regular_file(source);
  if (!opened) return std::unexpected(fmt::format("Cannot import {}: {}", source, opened.error().text));
  if (auto confined = check_confined(source, opened->fd()); !confined) return confined;
  auto digest = digest_of(opened->fd());
  if (!digest) return std::unexpected(digest.error());
  const fs::path copy = folder / copy_name(*digest, source);
  struct stat existing {};
  if (::stat(copy.c_str(), &existing) != 0) {
    auto temp = exports::create_sibling_temp_file(copy);
    if (!temp) return std::unexpected(temp.error());
    // The very file that was checked and digested is copied, not whatever the name holds by now.
    if (auto copied = copy_open_file_onto(opened->fd(), temp->descriptor()); !copied) {
      exports::discard_temp_file(std::move(*temp));
      return std::unexpected(copied.error());
    }
    if (auto persisted = exports::persist_temp_file(std::move(*temp), copy); !persisted) {
      return std::unexpected(persisted.error());
    }
  }
  answer[source] = utf8::lossy(copy.native());
  return {};
}

}  // namespace

bool is_project_bundle(std::string_view bundle_path) {
  const std::string path(bundle_path);
  struct stat status {};
  if (path.empty() || path.find('\0') != std::string::npos || ::stat(path.c_str(), &status) != 0 ||
      !S_ISDIR(status.st_mode)) {
    return false;
  }
  const std::string_view name = last_name(bundle_path);
  if (name.empty() || name == "/" || name == "." || name == "..") return false;
  const auto extension = library::name_extension(name);
  return extension && *extension == "framewell";
}

std::string copy_name(std::string_view digest_hex, std::string_view source_path) {
  const auto extension = library::name_extension(last_name(source_path));
  return fmt::format("{}.{}", digest_hex, extension ? *extension : std::string_view("bin"));
}

std::expected<ImportMap, std::string> copy_timeline_import_assets(std::string_view bundle_path,
                                                                  const std::vector<std::string>& source_paths) {
  if (!is_project_bundle(bundle_path)) {
    return std::unexpected(std::string("Import destination must be an existing Framewell project"));
  }
  const fs::path folder = fs::path(std::string(bundle_path)) / "media/recordings";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(os_error_text(ec));
  ImportMap answer;
  for (const auto& source : source_paths) {
    if (auto imported = import_one(source, folder, answer); !imported) return std::unexpected(imported.error());
  }
  return answer;
}

}  // namespace fw::timeline_import
