/*
 * Names a folder that belongs to this one process and provides the file operations to fill it. The
 * instance id joins the process id with a start time fixed at its first use, so paths built at
 * different moments share the same id. Failures come back as text made from errno. Because new
 * contents are written aside and then renamed, a reader of the target finds either the old file or
 * the complete new one.
 */
#include "agent_bridge/bridge_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/paths.h"
#include "common/time.h"

namespace fw::agent_bridge {
namespace {

std::string errno_text(int error) { return std::strerror(error); }

}  // namespace

std::uint64_t instance_started_at_ms() {
  // The static is initialised once even when threads race here; a fresh clock reading on each call
  // would change the instance id.
  static const std::uint64_t started = fw::time::now_unix_ms();
  return started;
}

std::string agent_instance_id() {
  return std::to_string(static_cast<long long>(::getpid())) + "-" + std::to_string(instance_started_at_ms());
}

std::optional<std::filesystem::path> agent_bridge_root_dir() {
  auto data = fw::paths::data_dir();
  if (!data) return std::nullopt;
  return *data / "Framewell" / "agent-bridge";
}

std::optional<std::filesystem::path> agent_bridge_instance_dir() {
  auto root = agent_bridge_root_dir();
  if (!root) return std::nullopt;
  return *root / "instances" / agent_instance_id();
}

std::expected<void, std::string> create_private_dirs(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  // Climbs until a folder exists, collecting the missing ones deepest first: with just /a present,
  // /a/b/c gives {/a/b/c, /a/b}.
  for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
    struct stat info {};
    if (::stat(p.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return std::unexpected(p.string() + ": " + errno_text(ENOTDIR));
      break;
    }
    if (errno != ENOENT) return std::unexpected(p.string() + ": " + errno_text(errno));
    missing.push_back(p);
    // The root is its own parent, so without this the climb would not end.
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;  // made by someone else meanwhile
      return std::unexpected(it->string() + ": " + errno_text(errno));
    }
    ::chmod(it->c_str(), 0700);  // exact, whatever the umask
  }
  return {};
}

std::expected<void, std::string> replace_file_through(const std::filesystem::path& temporary,
                                                      const std::filesystem::path& target,
                                                      std::string_view contents) {
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected("write: " + errno_text(errno));
  ::fchmod(fd, 0600);  // an older temporary may carry other bits
  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close may overwrite errno.
      const int error = errno;
      ::close(fd);
      return std::unexpected("write: " + errno_text(error));
    }
    done += static_cast<std::size_t>(n);
  }
  // A write error can surface as late as close; checking it before the rename keeps a bad file off
  // the target.
  if (::close(fd) != 0) return std::unexpected("write: " + errno_text(errno));
  if (::rename(temporary.c_str(), target.c_str()) != 0) return std::unexpected("rename: " + errno_text(errno));
  return {};
}

}  // namespace fw::agent_bridge
