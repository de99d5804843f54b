#include "lib/stdio_tee.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <fmt/format.h>

namespace fw {
namespace {

// One running tee: the stream it took over, a descriptor of the stream's earlier destination kept for
// restoring it, and its thread.
struct Tee {
  int stream_fd;
  int restore_fd;
  int wake_fd;  // an eventfd the thread polls beside its pipe: written when the tee finishes
  pthread_t thread;
  bool restored = false;
  bool joined = false;
};

struct TeeRegistry {
  std::mutex mutex;
  std::vector<Tee> tees;
};

TeeRegistry& registry() {
  static TeeRegistry* value = new TeeRegistry();  // never destroyed: used by the exit handler
  return *value;
}

struct TeeThreadArgs {
  int read_end;
  int saved;
  std::shared_ptr<TeeLogFile> file;
  int wake_fd;
};

void* tee_thread_main(void* raw) {
  std::unique_ptr<TeeThreadArgs> args(static_cast<TeeThreadArgs*>(raw));
  run_stdio_log_tee(args->read_end, args->saved, std::move(args->file), args->wake_fd);
  return nullptr;
}

std::string errno_text(std::string_view step, int err) {
  return fmt::format("{}: {}", step, std::strerror(err));
}

}  // namespace

TeeLogFile::~TeeLogFile() {
  if (fd >= 0) ::close(fd);
}

void run_stdio_log_tee(int read_end, int saved, std::shared_ptr<TeeLogFile> file, int wake_fd) {
  char buffer[kTeeChunkBytes];
  bool draining = false;  // woken: copy what the pipe holds, then end without waiting for its writers
  while (true) {
    if (wake_fd >= 0 && !draining) {
      pollfd fds[2] = {{read_end, POLLIN, 0}, {wake_fd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents != 0) {
        draining = true;
        ::fcntl(read_end, F_SETFL, ::fcntl(read_end, F_GETFL) | O_NONBLOCK);
      }
    }
    ssize_t got = ::read(read_end, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const size_t size = static_cast<size_t>(got);

    for (size_t done = 0; done < size;) {
      ssize_t n = ::write(saved, buffer + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }

    std::lock_guard lock(file->mutex);
    for (size_t done = 0; done < size;) {
      ssize_t n = ::write(file->fd, buffer + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  ::close(read_end);
  ::close(saved);
}

std::expected<void, std::string> tee_stdio_to_native_log(int stream_fd, std::string_view stream_name,
                                                         std::shared_ptr<TeeLogFile> file) {
  int saved = ::fcntl(stream_fd, F_DUPFD_CLOEXEC, 3);
  if (saved < 0) return std::unexpected(errno_text("dup", errno));
  int restore = ::fcntl(stream_fd, F_DUPFD_CLOEXEC, 3);
  if (restore < 0) {
    int err = errno;
    ::close(saved);
    return std::unexpected(errno_text("dup", err));
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(saved);
    ::close(restore);
    return std::unexpected(errno_text("pipe", err));
  }
  // Pending stdio output belongs to the old destination.
  std::fflush(nullptr);
  // dup2 clears close-on-exec: child processes inherit the pipe as their stream and are teed too.
  if (::dup2(pipe_fds[1], stream_fd) < 0) {
    int err = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::close(saved);
    ::close(restore);
    return std::unexpected(errno_text("dup2", err));
  }
  ::close(pipe_fds[1]);

  // Without an eventfd the thread ends only at end of file, as a child holding the pipe delays.
  int wake = ::eventfd(0, EFD_CLOEXEC);
  auto* args = new TeeThreadArgs{pipe_fds[0], saved, std::move(file), wake};
  pthread_t thread;
  int rc = ::pthread_create(&thread, nullptr, tee_thread_main, args);
  if (rc != 0) {
    // Undo: the stream points where it did before, and nothing of the tee remains.
    ::dup2(restore, stream_fd);
    ::close(restore);
    ::close(pipe_fds[0]);
    ::close(saved);
    if (wake >= 0) ::close(wake);
    delete args;
    return std::unexpected(errno_text("spawn tee thread", rc));
  }
  // Named from here so the name is in place when this returns; a naming failure is harmless.
  std::string name = fmt::format("{}-log-tee", stream_name).substr(0, 15);
  pthread_setname_np(thread, name.c_str());

  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  reg.tees.push_back(Tee{stream_fd, restore, wake, thread});
  return {};
}

void finish_stdio_tees(std::chrono::milliseconds timeout) {
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  std::fflush(nullptr);
  for (auto& tee : reg.tees) {
    if (tee.restored) continue;
    ::dup2(tee.restore_fd, tee.stream_fd);
    ::close(tee.restore_fd);
    tee.restored = true;
    // Child processes (web processes) may still hold the pipe: the thread copies what it holds now
    // and ends rather than waiting for them. The eventfd stays open: the thread may still poll it.
    if (tee.wake_fd >= 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(tee.wake_fd, &one, sizeof one);
    }
  }

  timespec deadline{};
  ::clock_gettime(CLOCK_REALTIME, &deadline);
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
  deadline.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
  deadline.tv_nsec += static_cast<long>(ns % 1'000'000'000);
  if (deadline.tv_nsec >= 1'000'000'000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1'000'000'000;
  }
  for (auto& tee : reg.tees) {
    if (tee.joined) continue;
    if (pthread_equal(tee.thread, pthread_self())) continue;
    if (::pthread_timedjoin_np(tee.thread, nullptr, &deadline) == 0) tee.joined = true;
  }
}

}  // namespace fw
