/*
 * Composes the bridge folder's path and does the blocking reads and writes of the files in it. The
 * writers that take the folder run create_bridge_dir first, then go one of three ways: rewrite a
 * file in place, write a temporary and rename it over the target, or append a line. The readers
 * create nothing. No state is kept between calls, and failures come back as error texts, often
 * prefixed with the step that failed.
 */
#include "debug_bridge/bridge_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include <fmt/format.h>

#include "agent_bridge/bridge_paths.h"
#include "common/file_read.h"
#include "common/paths.h"
#include "common/utf8.h"

namespace fw::debug_bridge {
namespace {

// Request and result documents are small; a larger file is not one of them.
constexpr std::uint64_t kRequestReadBytes = 64ull << 20;

// One write call may take fewer bytes than asked, so the loop drops what was taken and offers the
// rest: with 10 bytes and 4 taken, 6 remain. Empty input makes no call and succeeds.
std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // A signal arrived before any byte was taken, so the same bytes are offered again.
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Creates or truncates `path` (new files 0600) and writes `content`; the cause on failure.
std::expected<void, std::string> replace_contents(const std::filesystem::path& path, std::string_view content) {
  // O_TRUNC empties an old file at open, so a shorter text leaves no old tail, but a write that
  // fails later leaves the file empty or partial. An existing file keeps its mode.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  auto written = write_all(fd, content);
  // close stands first in the condition so that it runs on every path. Its error counts only when
  // the writes succeeded; otherwise the earlier cause is kept.
  if (::close(fd) != 0 && written) written = std::unexpected(os_error_text(errno));
  return written;
}

}  // namespace

std::optional<std::filesystem::path> debug_bridge_dir() {
  const auto data = paths::data_dir();
  if (!data) return std::nullopt;
  return *data / "Framewell" / "debug-bridge";
}

std::expected<void, std::string> create_bridge_dir(const std::filesystem::path& folder) {
  if (auto made = agent_bridge::create_private_dirs(folder); !made) return std::unexpected("mkdir: " + made.error());
  struct stat info {};
  // lstat does not follow a symbolic link, so a link in the folder's place fails S_ISDIR and its
  // target's mode stays as it is. For 0755, the bits under 077 are 055, so the mode becomes 0700.
  if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
      (info.st_mode & 077) != 0) {
    ::chmod(folder.c_str(), info.st_mode & 0700);
  }
  return {};
}

std::filesystem::path atomic_temporary_path(const std::filesystem::path& target, std::uint32_t pid) {
  std::filesystem::path temporary = target;
  // Only the last extension is swapped, so "bench-result.json" with pid 7 gives
  // "bench-result.tmp-7". Targets that differ only in extension share one temporary.
  temporary.replace_extension(fmt::format("tmp-{}", pid));
  return temporary;
}

std::expected<void, std::string> write_file_atomically(std::uint32_t pid, std::string_view content,
                                                       const std::filesystem::path& target) {
  return agent_bridge::replace_file_through(atomic_temporary_path(target, pid), target, content);
}

std::expected<void, std::string> write_whole_file(const std::filesystem::path& folder, std::string_view name,
                                                  std::string_view content) {
  if (auto made = create_bridge_dir(folder); !made) return made;
  if (auto written = replace_contents(folder / name, content); !written)
    return std::unexpected("write: " + written.error());
  return {};
}

std::expected<std::uint32_t, std::string> bench_result_pid(std::string_view content) {
  auto parsed = json::parse(content);
  if (!parsed) return std::unexpected("invalid bench result JSON: " + parsed.error());
  const std::string missing = "bench result is missing handlingAppPid";
  if (!parsed->is_object()) return std::unexpected(missing);
  auto member = parsed->find("handlingAppPid");
  // The second spelling is tried only when the first is absent; a null or mistyped first member
  // still decides and is refused.
  if (member == parsed->end()) member = parsed->find("handling_app_pid");
  if (member == parsed->end()) return std::unexpected(missing);
  // The reader keeps a number's kind: only a non-negative integer without fraction or exponent
  // is number_unsigned.
  if (!member->is_number_unsigned()) return std::unexpected(missing);
  const auto value = member->get<std::uint64_t>();
  // Without this check the cast would wrap: 4294967296 would become 0.
  if (value > 0xFFFFFFFFull) return std::unexpected(missing);
  return static_cast<std::uint32_t>(value);
}

std::expected<void, std::string> write_bench_result(const std::filesystem::path& folder, std::uint32_t pid,
                                                    std::string_view content) {
  // The folder is made before the content is checked, so a refused result still leaves it behind.
  if (auto made = create_bridge_dir(folder); !made) return made;
  auto named = bench_result_pid(content);
  if (!named) return std::unexpected(named.error());
  if (*named != pid)
    return std::unexpected(
        fmt::format("bench result handlingAppPid {} does not match current process {}", *named, pid));
  // If this fails, the file with the pid in its name is not attempted; if that one fails, this one
  // has already been replaced.
  if (auto shared = write_file_atomically(pid, content, folder / kBenchResultFile); !shared) return shared;
  return write_file_atomically(pid, content, folder / fmt::format("bench-result-{}.json", pid));
}

std::expected<void, std::string> append_bench_status(const std::filesystem::path& folder, std::string_view content) {
  if (auto made = create_bridge_dir(folder); !made) return made;
  const auto path = folder / kBenchStatusFile;
  // O_APPEND puts each write at the file's current end, so earlier lines survive.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("open: " + os_error_text(errno));
  std::expected<void, std::string> done = write_all(fd, content);
  if (!done) {
    // After failed content no line feed is tried.
    done = std::unexpected("write: " + done.error());
  } else if (auto newline = write_all(fd, "\n"); !newline) {
    done = std::unexpected("write newline: " + newline.error());
  }
  ::close(fd);
  return done;
}

std::expected<json::Value, std::string> read_sync_calibration_request(const std::filesystem::path& folder) {
  const auto path = folder / kSyncCalibrationRequestFile;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return json::Value(nullptr);  // missing or out of reach
  auto text = read_whole_file(path, kRequestReadBytes);
  if (!text) return std::unexpected("read: " + text.error());
  // Checked before parsing, so bad bytes are reported under "read: " and not as a JSON error.
  if (!utf8::is_valid(*text)) return std::unexpected(std::string("read: stream did not contain valid UTF-8"));
  auto parsed = json::parse(*text);
  if (!parsed) return std::unexpected("json parse: " + parsed.error());
  return std::move(*parsed);
}

std::expected<std::uint64_t, std::string> read_process_rss(const std::filesystem::path& statm) {
  auto text = read_whole_file_checked(statm, 4096);
  // A failure that carries no error code is reported as EIO, so the number is never 0.
  if (!text) return std::unexpected(fmt::format("task_info failed: {}", text.error().code ? text.error().code : EIO));
  // "size resident shared text lib data dt", in pages.
  const char* at = text->data();
  const char* end = at + text->size();
  std::uint64_t size = 0, resident = 0;
  auto first = std::from_chars(at, end, size);
  // The first field is parsed only to find the second. The bounds test must come before the
  // dereference, as "5000" alone ends at `end`.
  if (first.ec == std::errc() && first.ptr < end && *first.ptr == ' ') {
    auto second = std::from_chars(first.ptr + 1, end, resident);
    if (second.ec == std::errc()) {
      const long page = ::sysconf(_SC_PAGESIZE);
      // With 4096-byte pages, 321 resident pages give 1314816 bytes.
      return resident * static_cast<std::uint64_t>(page > 0 ? page : 4096);
    }
  }
  return std::unexpected(fmt::format("task_info failed: {}", EIO));
}

}  // namespace fw::debug_bridge
