/*
 * Reserves a bundle folder on disk for a telemetry recording, fills in its placeholder video and
 * removes the bundle again. Exclusivity comes from the kernel: both the folder and the video are
 * created by calls that fail if the path exists, so no separate check can race. The functions
 * share no state, and failures come back as text built from errno or an error code.
 */
#include "agent_bridge/telemetry_project.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "capture/base64.h"
#include "common/time.h"

namespace fw::agent_bridge {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int error) { return std::strerror(error); }

}  // namespace

std::string telemetry_bundle_name(std::int64_t unix_ms, long pid) {
  const auto stamp = fw::time::format_utc(unix_ms, "%Y-%m-%d %H-%M-%S").value_or("0000-00-00 00-00-00");
  // C++ remainders keep the sign of the dividend, so times before 1970 need the extra step: -1
  // gives -1, then 999, and 1500 gives 500.
  const auto millis = ((unix_ms % 1000) + 1000) % 1000;
  return fmt::format("Recording {}-{:03} Telemetry {}.framewell", stamp, millis, pid);
}

std::expected<ReservedProject, std::string> reserve_telemetry_project(const fs::path& projects, const std::string& name) {
  ReservedProject project{projects / name, projects / name / "recording"};
  // mkdir creates one level only, so `projects` must already exist.
  if (::mkdir(project.bundle.c_str(), 0777) != 0) {
    // Saved at once, since later calls may overwrite errno.
    const int error = errno;
    if (error == EEXIST)
      return std::unexpected(
          fmt::format("telemetry project already exists; refusing to reuse or overwrite {}", project.bundle.string()));
    return std::unexpected(
        fmt::format("Failed to reserve telemetry project directory {}: {}", project.bundle.string(), errno_text(error)));
  }
  if (::mkdir(project.recording.c_str(), 0777) != 0) {
    std::string message = fmt::format("Failed to create telemetry recording directory {}: {}",
                                      project.recording.string(), errno_text(errno));
    // The bundle was created just above by this call, so deleting it cannot touch another
    // recording.
    if (auto removed = remove_reserved_project(project.bundle); !removed)
      message += "; failed to release reservation: " + removed.error();
    return std::unexpected(std::move(message));
  }
  return project;
}

std::expected<void, std::string> write_telemetry_placeholder(const fs::path& path) {
  // Decoded before the open, so bad text leaves no file behind.
  auto bytes = fw::capture::decode_base64(kTelemetryPlaceholderBase64);
  if (!bytes) return std::unexpected("invalid bundled telemetry placeholder: " + bytes.error());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected("could not write telemetry placeholder: " + errno_text(errno));
  std::size_t written = 0;
  int error = 0;
  // write may accept fewer bytes than asked: after 10 of 25, the next pass sends 15 from offset
  // 10.
  while (written < bytes->size()) {
    const ssize_t n = ::write(fd, bytes->data() + written, bytes->size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  // close can report a delayed write error; an earlier error takes precedence.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return std::unexpected("could not write telemetry placeholder: " + errno_text(error));
  return {};
}

std::expected<void, std::string> remove_reserved_project(const fs::path& bundle) {
  std::error_code ec;
  // A bundle that is already gone counts as success, because remove_all reports no error for it.
  fs::remove_all(bundle, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

}  // namespace fw::agent_bridge
