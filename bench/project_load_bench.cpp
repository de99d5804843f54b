// Project loading of a 10 MB "recording/metadata.json" that lists 200,000 extra recordings (each
// naming the bundle's own video, so every one is kept and synthesises a source area), beside a plain parse of the same bytes.
// Each measurement runs in its own child process, so that its peak resident size is its own.
// Prints the median time over the rounds (default 5; argument 1) and the peak memory of each.
//
//   build/bench/framewell-bench-project-load [rounds]
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/atomic_file.h"
#include "common/file_read.h"
#include "common/json.h"
#include "common/read_limits.h"
#include "library/project_bundle.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExtraRecordings = 200000;

std::string metadata_text() {
  std::string text = R"({"video_file":"r.mp4","width":1920,"height":1080,"duration_ms":65432,)"
                     R"("cursor_union_box":{"x":-1440,"y":0,"width":3360,"height":1080},)"
                     R"("recording_area":{"x":0,"y":0,"width":1920,"height":1080},)"
                     R"("timing":{"first_video_frame_ms":1000},"extra_recordings":[)";
  for (int i = 0; i < kExtraRecordings; ++i) {
    if (i) text += ',';
    text += fmt::format(R"({{"video_file":"r.mp4","width":{},"height":720}})", 640 + i % 640);
  }
  return text + "]}";
}

struct Measure {
  double seconds = 0;
  long peak_kib = 0;
};

// Runs `work` in a child; its wall time and its peak resident size come back through a pipe.
Measure in_child(const std::function<bool()>& work) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) std::exit(1);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = work();
    Measure m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    m.peak_kib = usage.ru_maxrss;
    if (!ok) m.seconds = -1;
    (void)!::write(pipe_fds[1], &m, sizeof m);
    std::_Exit(0);
  }
  ::close(pipe_fds[1]);
  Measure m;
  if (::read(pipe_fds[0], &m, sizeof m) != sizeof m) m.seconds = -1;
  ::close(pipe_fds[0]);
  ::waitpid(child, nullptr, 0);
  return m;
}

Measure median_of(int rounds, const std::function<bool()>& work) {
  std::vector<Measure> all;
  for (int i = 0; i < rounds; ++i) all.push_back(in_child(work));
  std::sort(all.begin(), all.end(), [](const Measure& a, const Measure& b) { return a.seconds < b.seconds; });
  return all[all.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char pattern[] = "/tmp/fw-bench-project-load-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path bundle = fs::path(pattern) / "Big.framewell";
  fs::create_directories(bundle / "recording");
  const std::string text = metadata_text();
  if (!fw::write_file_atomic(bundle / "recording" / "metadata.json", text) ||
      !fw::write_file_atomic(bundle / "recording" / "r.mp4", "video")) {
    return 1;
  }

  // The plain parse reads the same file through the same bounded reader.
  const Measure plain = median_of(rounds, [&] {
    auto bytes = fw::read_whole_file(bundle / "recording" / "metadata.json", fw::kProjectDocumentReadBytes);
    return bytes && fw::json::parse(*bytes).has_value();
  });
  // What load_framewell_project does on the blocking pool: the loader, then the answer's text.
  std::size_t answer_bytes = 0, entries = 0;
  const Measure loaded = median_of(rounds, [&] {
    auto project = fw::library::load_project_bundle(bundle.string());
    if (!project) return false;
    return fw::json::write(*project).size() > 0 && (*project)["extraRecordings"].size() == kExtraRecordings;
  });
  if (auto project = fw::library::load_project_bundle(bundle.string())) {
    answer_bytes = fw::json::write(*project).size();
    entries = (*project)["extraRecordings"].size();
  }

  std::printf("metadata.json: %.1f MB, %d extra recordings; answer %.1f MB, %zu entries; %d rounds\n",
              static_cast<double>(text.size()) / 1e6, kExtraRecordings, static_cast<double>(answer_bytes) / 1e6,
              entries, rounds);
  std::printf("%-34s %10s %14s\n", "", "time", "peak memory");
  std::printf("%-34s %8.3f s %11.1f MB\n", "plain read + parse", plain.seconds, plain.peak_kib / 1024.0);
  std::printf("%-34s %8.3f s %11.1f MB\n", "load_project_bundle + answer text", loaded.seconds, loaded.peak_kib / 1024.0);
  std::printf("ratio (load / parse): %.2fx time, %.2fx memory\n", loaded.seconds / plain.seconds,
              static_cast<double>(loaded.peak_kib) / static_cast<double>(plain.peak_kib));
  fs::remove_all(fs::path(pattern));
  return plain.seconds < 0 || loaded.seconds < 0 ? 1 : 0;
}
