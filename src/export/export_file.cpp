/*
 * Writes an export under a hidden temporary name in the destination's own folder and renames it
 * into place, so the move does not have to cross file systems. An object owns a path and a
 * descriptor: an empty path means there is nothing to unlink, -1 means there is nothing to close,
 * and the moves, the destructor and the functions that end a file's life all keep to these two
 * marks. Failures of system calls come back as the system's text for `errno`.
 */
#include "export/export_file.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "export/utf8_text.h"

namespace fw::exports {
namespace {

// Numbers the temporary files of this process run; every creation takes the next one.
std::atomic<std::uint64_t> g_temp_sequence{0};

std::string system_text(int error) { return std::system_category().message(error); }

// Flushes the folder so that a rename in it survives a power loss. Best effort: the file already
// stands complete under its final name, so a failure here is not a failed export.
void flush_folder(const std::filesystem::path& folder) {
  // A bare name such as `a.png` has an empty parent, which `open` would reject; the current folder
  // is meant.
  const int fd = retry_on_interrupt([&] {
    return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  });
  if (fd < 0) return;
  retry_on_interrupt([&] { return ::fsync(fd); });
  ::close(fd);
}

}  // namespace

TempExportFile::TempExportFile(std::filesystem::path path, int descriptor) noexcept
    : path_(std::move(path)), descriptor_(descriptor) {}

TempExportFile::TempExportFile(TempExportFile&& other) noexcept
    : path_(std::move(other.path_)), descriptor_(std::exchange(other.descriptor_, -1)) {
  // A moved-from path may still hold its text. Cleared, it keeps the source's destructor from
  // unlinking the file that this object now owns.
  other.path_.clear();
}

TempExportFile& TempExportFile::operator=(TempExportFile&& other) noexcept {
  // Without this test a self-move would delete the object's own file before taking it over.
  if (this != &other) {
    remove_and_close();
    path_ = std::move(other.path_);
    other.path_.clear();
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

TempExportFile::~TempExportFile() { remove_and_close(); }

void TempExportFile::close_descriptor() noexcept {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

void TempExportFile::remove_and_close() noexcept {
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
  close_descriptor();
}

std::expected<void, std::string> TempExportFile::write(std::span<const std::uint8_t> bytes) {
  if (descriptor_ < 0) return std::unexpected(system_text(EBADF));
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_text(errno));
    }
    // After a short write only the rest is sent: 4 of 10 bytes written leaves 6, starting at the
    // fifth.
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

std::filesystem::path sibling_temp_path(const std::filesystem::path& destination, std::uint64_t sequence) {
  // For `/out/a.png`, process 42 and sequence 0 the result is `/out/.a.png.framewell-42-0.tmp`.
  const std::string last = destination.filename().native();
  const std::string name = last == "." || last == ".." ? std::string{} : to_utf8_lossy(last);
  return destination.parent_path() / fmt::format(".{}.framewell-{}-{}.tmp", name, ::getpid(), sequence);
}

std::expected<TempExportFile, std::string> create_sibling_temp_file(const std::filesystem::path& destination) {
  // The number is used up even when the creation fails, so a second try gets a new name.
  const std::uint64_t sequence = g_temp_sequence.fetch_add(1);
  std::filesystem::path path = sibling_temp_path(destination, sequence);
  const int fd = retry_on_interrupt(
      [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
  if (fd < 0) return std::unexpected(system_text(errno));
  return TempExportFile{std::move(path), fd};
}

void mark_image_export(const std::filesystem::path& path) {
  constexpr char kValue = 0x01;
  if (::setxattr(path.c_str(), kExportMarkAttribute, &kValue, 1, 0) != 0) {
    std::fputs(fmt::format("Could not mark image export: {}\n", system_text(errno)).c_str(), stderr);
  }
}

std::expected<void, std::string> persist_temp_file(TempExportFile file, const std::filesystem::path& destination) {
  // The content is flushed before the rename, so the final name never points at data still waiting
  // to be written. A file already discarded has descriptor -1 and fails here, before the
  // destination is touched.
  if (retry_on_interrupt([&] { return ::fsync(file.descriptor_); }) != 0) {
    // Saved first, because the unlink and the close may overwrite `errno`.
    const int error = errno;
    file.remove_and_close();
    return std::unexpected(system_text(error));
  }
  if (::rename(file.path_.c_str(), destination.c_str()) != 0) {
    const int error = errno;
    file.remove_and_close();
    return std::unexpected(system_text(error));
  }
  // The temporary name is gone with the rename; nothing is left to remove.
  file.path_.clear();
  file.close_descriptor();
  flush_folder(destination.parent_path());
  return {};
}

void discard_temp_file(TempExportFile file) { file.remove_and_close(); }

}  // namespace fw::exports
