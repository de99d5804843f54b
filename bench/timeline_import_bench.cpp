// The timeline import beside `sha256sum` followed by `cp` of the same file, with a cold page cache
// (the file's pages dropped with POSIX_FADV_DONTNEED) and a warm one. Prints MB/s of both and the
// ratio.
//
//   framewell-bench-timeline-import [--size-mb N] [--dir FOLDER]   (defaults: 2048 MB, $TMPDIR)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "timeline_import/timeline_import.h"

namespace fs = std::filesystem;

namespace {

// Writes one source file, then times the import and the shell pipeline on it, first with a cold
// cache and then with a warm one. Before each timed run the earlier outputs are deleted and the
// source's pages are dropped or read in again, so neither side gains from what the other left in
// memory. A failed run ends the program, so a printed ratio always comes from two runs that
// succeeded.
void drop_cache(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  // The flush below comes first because POSIX_FADV_DONTNEED leaves dirty pages in the cache.
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

void warm_cache(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  std::vector<char> buffer(1 << 20);
  while (fd >= 0 && ::read(fd, buffer.data(), buffer.size()) > 0) {
  }
  if (fd >= 0) ::close(fd);
}

void write_source(const fs::path& file, std::size_t megabytes) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  std::vector<unsigned char> block(1 << 20);
  // The fixed, non-zero start gives the same bytes on each run; from zero, the shifts and xors
  // would yield only zeros.
  std::uint64_t state = 88172645463325252ull;
  for (std::size_t m = 0; m < megabytes; ++m) {
    for (auto& b : block) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      b = static_cast<unsigned char>(state);
    }
    std::fwrite(block.data(), 1, block.size(), out);
  }
  std::fclose(out);
}

double seconds_of(const std::function<bool()>& run) {
  const auto start = std::chrono::steady_clock::now();
  if (!run()) {
    std::fprintf(stderr, "bench: a run failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = 2048;
  fs::path parent = std::getenv("TMPDIR") ? fs::path(std::getenv("TMPDIR")) : fs::temp_directory_path();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--size-mb") megabytes = std::stoul(argv[i + 1]);
    else if (flag == "--dir") parent = argv[i + 1];
  }
  // mkdtemp writes the chosen name over the X's, so it needs a mutable string.
  std::string pattern = (parent / "fw-import-bench-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  const fs::path source = dir / "take.mp4";
  const fs::path bundle = dir / "Bench.framewell";
  fs::create_directories(bundle);
  write_source(source, megabytes);
  // The size counts blocks of 1048576 bytes while speeds use 10^6: 2048 becomes about 2147.5 MB.
  const double mb = static_cast<double>(megabytes) * 1048576.0 / 1e6;

  fmt::print("{} MB source in {}\n", megabytes, dir.string());
  for (const bool cold : {true, false}) {
    const auto prepare = [&] {
      fs::remove_all(bundle / "media");
      fs::remove(dir / "copy.mp4");
      if (cold) drop_cache(source);
      else warm_cache(source);
    };
    prepare();
    const double ours = seconds_of([&] { return fw::timeline_import::copy_timeline_import_assets(bundle.string(), {source.string()}).has_value(); });
    prepare();
    // `sync -f` puts the copy's write-back inside the measured time, and `&&` lets any failing
    // step fail the run.
    const std::string shell = fmt::format("sha256sum '{}' > /dev/null && cp '{}' '{}' && sync -f '{}'", source.string(),
                                          source.string(), (dir / "copy.mp4").string(), (dir / "copy.mp4").string());
    const double theirs = seconds_of([&] { return std::system(shell.c_str()) == 0; });
    // The ratio divides times, so it compares speeds: 2 s against 3 s gives 1.50, the import being
    // faster.
    fmt::print("{} cache: import {:.1f} MB/s, sha256sum + cp {:.1f} MB/s, ratio {:.2f}\n", cold ? "cold" : "warm",
               mb / ours, mb / theirs, theirs / ours);
  }
  fs::remove_all(dir);
  return 0;
}
