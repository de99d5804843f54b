/*
 * Puts complete contents under a name by writing a temporary in the same folder, syncing it, and
 * only then moving it into place. Both writers share the naming, writing and folder-sync helpers
 * and differ in the move: one renames over the target, the other tries names until one is free.
 * Failures before or during the move unlink the temporary, while a folder sync failure afterwards
 * only warns. Temporaries left by a process that died are recognised by the pid in their names and
 * swept separately.
 */
#include "common/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <regex>

#include <fmt/format.h>

namespace fw {
namespace {

// Shared by all threads: fetch_add hands each caller a different number, and the pid in the name
// separates processes.
std::atomic<unsigned long> temp_counter{0};

std::string errno_text(int err) { return std::strerror(err); }

// Owns an open descriptor; closes it once.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  int close() {
    if (fd_ < 0) return 0;
    int rc = ::close(fd_);
    // Forgotten even when close fails, so the destructor cannot close a number that has since been
    // reused.
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

std::expected<void, std::string> write_all(int fd, std::string_view data,
                                           const std::filesystem::path& temp) {
  // A write may take only part: if 4 of 10 bytes go out, the next round offers the remaining 6.
  // Empty contents skip the loop.
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of zero sets no errno, so EIO stands in for the cause.
      int err = n < 0 ? errno : EIO;
      return std::unexpected(fmt::format("write {}: {}", temp.string(), errno_text(err)));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::filesystem::path temp_sibling(const std::filesystem::path& folder, std::string_view hint) {
  // Hint "a.json", pid 42 and counter 7 give ".a.json.tmp-42-7". Staying in the target's folder
  // lets the move be a rename within one directory.
  return folder / fmt::format(".{}.tmp-{}-{}", hint, ::getpid(), temp_counter.fetch_add(1));
}

// Writes, applies `mode` and fsyncs the open temporary; closes it.
std::expected<void, std::string> write_and_sync(int fd_raw, const std::filesystem::path& temp,
                                                std::string_view contents, std::optional<mode_t> mode) {
  // Ownership passes here, so every early return below closes the descriptor.
  Fd fd(fd_raw);
  // open's mode is reduced by the umask; fchmod is not, which makes the requested permissions
  // exact.
  if (mode && ::fchmod(fd.get(), *mode) != 0) {
    return std::unexpected(fmt::format("chmod {}: {}", temp.string(), errno_text(errno)));
  }
  if (auto written = write_all(fd.get(), contents, temp); !written) return written;
  if (::fsync(fd.get()) != 0) {
    return std::unexpected(fmt::format("fsync {}: {}", temp.string(), errno_text(errno)));
  }
  // Closed by hand because the destructor would discard an error reported by close.
  if (fd.close() != 0) {
    return std::unexpected(fmt::format("close {}: {}", temp.string(), errno_text(errno)));
  }
  return {};
}

// The folder step after a successful move: the new file is in place either way, so a folder that
// cannot be fsynced only warns.
void sync_folder_or_warn(const std::filesystem::path& folder, const std::filesystem::path& target,
                         detail::FolderSync sync) {
  if (const int error = sync(folder); error != 0) {
    const std::string line = fmt::format("[atomic-file] warning: fsync {} after renaming {}: {}\n", folder.string(),
                                         target.string(), errno_text(error));
    (void)!::write(STDERR_FILENO, line.data(), line.size());
  }
}

// Moves `temp` to `target` unless an entry exists there: 0 when moved, EEXIST when taken, another
// errno on failure. `use_link` switches to link + unlink once the file system refuses renameat2.
int move_no_replace(const std::filesystem::path& temp, const std::filesystem::path& target, bool& use_link) {
  // The caller keeps this flag across attempts, so a refused renameat2 is not tried again for each
  // name.
  if (!use_link) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EEXIST leaves here too; only the three "not supported" answers fall through to link.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    use_link = true;
  }
  // link also fails with EEXIST on a taken name, so both routes report it alike. On success the
  // file briefly has two names until the temporary one is unlinked.
  if (::link(temp.c_str(), target.c_str()) != 0) return errno;
  ::unlink(temp.c_str());
  return 0;
}

}  // namespace

std::filesystem::path temporary_sibling(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  // A bare file name such as "b" has an empty parent, which stands for the current directory.
  if (folder.empty()) folder = ".";
  return temp_sibling(folder, target.filename().string());
}

std::size_t remove_stale_temporaries(const std::filesystem::path& folder) {
  // At most nine digits keeps the pid within the range of stol and pid_t; a name like
  // ".x.tmp-abc-1" does not match.
  static const std::regex name(R"(^\..+\.tmp-([0-9]{1,9})-[0-9]+$)");
  std::size_t removed = 0;
  std::error_code ec;
  // A folder that cannot be opened or read further ends the loop without throwing, and the count
  // so far is returned.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    std::smatch match;
    if (!std::regex_match(file, match, name)) continue;
    std::error_code type_error;
    // is_regular_file follows links, so a link to a regular file needs its own test to be passed
    // over.
    if (!it->is_regular_file(type_error) || it->is_symlink(type_error)) continue;
    // Signal 0 delivers nothing and only probes the pid. EPERM means the process exists under
    // another user; a pid since reused also keeps its file.
    const pid_t pid = static_cast<pid_t>(std::stol(match[1].str()));
    // A writer still running (this process, or another instance) keeps its temporary.
    if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM) continue;
    std::error_code gone;
    if (std::filesystem::remove(it->path(), gone)) ++removed;
  }
  return removed;
}

namespace detail {

int sync_folder(const std::filesystem::path& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  Fd dir_fd(dir);
  return ::fsync(dir_fd.get()) == 0 ? 0 : errno;
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view contents,
                                                   std::optional<mode_t> mode, FolderSync sync) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const std::filesystem::path temp = temp_sibling(folder, target.filename().string());
  // O_EXCL refuses an existing entry instead of writing into it. Passing `mode` already here means
  // the file is never more open than asked, even before fchmod.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666));
  if (fd < 0) return std::unexpected(fmt::format("create {}: {}", temp.string(), errno_text(errno)));

  auto done = write_and_sync(fd, temp, contents, mode);
  // Runs only after a successful sync and close, so the target never names unsynced contents.
  if (done && ::rename(temp.c_str(), target.c_str()) != 0) {
    done = std::unexpected(
        fmt::format("rename {} -> {}: {}", temp.string(), target.string(), errno_text(errno)));
  }
  if (!done) {
    ::unlink(temp.c_str());
    return done;
  }
  // The rename is durable only once the folder's entry is on disk.
  sync_folder_or_warn(folder, target, sync);
  return {};
}

}  // namespace detail

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target,
                                                   std::string_view contents,
                                                   std::optional<mode_t> mode) {
  return detail::write_file_atomic(target, contents, mode, detail::sync_folder);
}

std::expected<std::filesystem::path, std::string> write_file_no_replace(
    const std::filesystem::path& folder, std::string_view hint, std::string_view contents,
    const std::function<std::string(std::uint64_t attempt)>& name_for, std::optional<mode_t> mode) {
  // The contents are written and synced once; only the move is repeated for each candidate name.
  const std::filesystem::path temp = temp_sibling(folder, hint);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666));
  if (fd < 0) return std::unexpected(fmt::format("create {}: {}", temp.string(), errno_text(errno)));
  if (auto synced = write_and_sync(fd, temp, contents, mode); !synced) {
    ::unlink(temp.c_str());
    return std::unexpected(std::move(synced.error()));
  }
  bool use_link = false;
  // There is no upper limit: `name_for` must in time produce a free name, since one that repeats a
  // taken name keeps the loop going.
  for (std::uint64_t attempt = 0;; ++attempt) {
    std::filesystem::path target = folder / name_for(attempt);
    const int err = move_no_replace(temp, target, use_link);
    if (err == EEXIST) continue;
    if (err != 0) {
      ::unlink(temp.c_str());
      return std::unexpected(
          fmt::format("rename {} -> {}: {}", temp.string(), target.string(), errno_text(err)));
    }
    sync_folder_or_warn(folder, target, detail::sync_folder);
    return target;
  }
}

}  // namespace fw
