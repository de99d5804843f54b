// Atomic export files: an exported file appears under its final name only complete, and a failed
// export leaves nothing behind.
//
// Calling order: `create_sibling_temp_file`; write the whole content through the temporary file (it
// is a ByteSink); optionally `mark_image_export` on its path; then `persist_temp_file`. Dropping a
// TempExportFile that was not persisted discards it. Blocking I/O: call from the blocking pool or a
// worker thread. Thread-safe; the only shared state is the process-wide sequence counter.
#pragma once

#include <cerrno>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "export/byte_sink.h"

namespace fw::exports {

// Extended attribute that marks an exported image; its value is the one byte 0x01.
inline constexpr const char* kExportMarkAttribute = "user.app.framewell.export";

// One temporary file beside an export's destination, owned by the caller from creation until it is
// persisted or discarded. Move-only; the destructor discards a file that is still owned.
class TempExportFile final : public ByteSink {
 public:
  // Takes ownership of `descriptor`, open for writing on the file at `path`.
  TempExportFile(std::filesystem::path path, int descriptor) noexcept;
  TempExportFile(TempExportFile&& other) noexcept;
  TempExportFile& operator=(TempExportFile&& other) noexcept;
  TempExportFile(const TempExportFile&) = delete;
  TempExportFile& operator=(const TempExportFile&) = delete;
  ~TempExportFile() override;

  const std::filesystem::path& path() const { return path_; }
  int descriptor() const { return descriptor_; }  // -1 once persisted or discarded

  // Writes all of `bytes` at the current position (short writes and EINTR are retried).
  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) override;

 private:
  friend std::expected<void, std::string> persist_temp_file(TempExportFile file,
                                                            const std::filesystem::path& destination);
  friend void discard_temp_file(TempExportFile file);
  void close_descriptor() noexcept;
  void remove_and_close() noexcept;

  std::filesystem::path path_;
  int descriptor_ = -1;
};

// The temporary name for `destination` with sequence number `sequence` in this process:
// "." + file name + ".framewell-<pid>-<sequence>.tmp", the file name as UTF-8 with invalid sequences
// replaced, empty when the destination has no final name component.
std::filesystem::path sibling_temp_path(const std::filesystem::path& destination, std::uint64_t sequence);

// Creates a new temporary file beside `destination` (create-new, write-only, close-on-exec, mode 0666
// less the umask) under the next number of the process-wide counter, which starts at 0. Fails with the
// system's error text when the name exists or the folder is missing or not writable.
std::expected<TempExportFile, std::string> create_sibling_temp_file(const std::filesystem::path& destination);

// Sets the export mark on the file at `path`, following symbolic links. A failure is not returned:
// "Could not mark image export: <system's text>" goes to standard error and the caller goes on.
void mark_image_export(const std::filesystem::path& path);

// Flushes the file's data and metadata to the device (fsync, repeated on EINTR), renames it over
// `destination` (replacing a file there, in one step) and flushes the folder. Fails with the system's
// error text of the flush or the rename; then the temporary file is removed and the destination is as
// it was. In every case the descriptor is closed.
std::expected<void, std::string> persist_temp_file(TempExportFile file, const std::filesystem::path& destination);

// Removes the temporary file (errors ignored) and closes its descriptor.
void discard_temp_file(TempExportFile file);

// Runs `call` again while it fails with EINTR; answers its last result (-1 with errno set on failure).
template <typename Call>
int retry_on_interrupt(Call&& call) {
  for (;;) {
    const int result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace fw::exports
