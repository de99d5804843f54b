// Hostile entries for the tests of whole-file readers: a link to /dev/zero, a FIFO without a writer,
// a folder, a sparse file above a cap; a watchdog that ends the test process when a reader blocks;
// and the process's peak resident size. Test code only.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

namespace fw::testing {

enum class Hostile { DevZeroLink, Fifo, Folder, Oversized };

inline constexpr Hostile kHostileEntries[] = {Hostile::DevZeroLink, Hostile::Fifo, Hostile::Folder, Hostile::Oversized};

inline const char* hostile_name(Hostile kind) {
  switch (kind) {
    case Hostile::DevZeroLink: return "link to /dev/zero";
    case Hostile::Fifo: return "FIFO";
    case Hostile::Folder: return "folder";
    case Hostile::Oversized: return "sparse file above the cap";
  }
  return "?";
}

// Puts the hostile entry at `path` (its parent folders made); a sparse file is `cap` + 1 bytes long
// and takes no disk space.
inline void make_hostile(const std::filesystem::path& path, Hostile kind, std::uint64_t cap) {
  std::filesystem::create_directories(path.parent_path());
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  switch (kind) {
    case Hostile::DevZeroLink: std::filesystem::create_symlink("/dev/zero", path); break;
    case Hostile::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; break;
    case Hostile::Folder: std::filesystem::create_directory(path); break;
    case Hostile::Oversized: {
      std::FILE* file = std::fopen(path.c_str(), "wb");
      ASSERT_NE(file, nullptr) << path;
      ASSERT_EQ(::ftruncate(::fileno(file), static_cast<off_t>(cap + 1)), 0);
      std::fclose(file);
      break;
    }
  }
}

// The largest resident size the process has had so far, in bytes.
inline std::uint64_t peak_resident_bytes() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// Runs `body` on its own thread and answers its result. A reader that blocks (a FIFO opened for
// reading waits for a writer) would hang the suite: past `limit` the test fails and the process ends.
template <class Body>
auto returns_within(std::chrono::seconds limit, const std::string& what, Body body) -> decltype(body()) {
  std::packaged_task<decltype(body())()> task(std::move(body));
  auto result = task.get_future();
  std::thread(std::move(task)).detach();
  if (result.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << what << " did not return within " << limit.count() << " s";
    std::fflush(nullptr);
    std::_Exit(1);
  }
  return result.get();
}

// The peak resident size may grow by at most this much while a hostile entry is refused.
inline constexpr std::uint64_t kRefusalMemoryBytes = 32ull << 20;

}  // namespace fw::testing
