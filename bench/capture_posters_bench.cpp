// The posters of `ensure_recording_posters` for 12 recording bundles (the file browser's batch; argument
// 1: the count), cold (every poster made by the native writer) and warm (every poster current), beside
// `ffmpeg -ss <t> -i <clip> -frames:v 1 -vf scale=640:-2` once per clip. Prints the times and ratios.
//
//   build/bench/framewell-bench-capture-posters [bundles]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/atomic_file.h"
#include "library/capture_posters.h"

namespace {

namespace fs = std::filesystem;

double seconds_of(auto&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs through the shell with output discarded; true only for exit status 0. Callers put paths in
// single quotes because bundle names contain spaces.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
  // mkdtemp writes the final name into this array, so it must be writable. A fresh directory also
  // means the cold pass starts without posters.
  char pattern[] = "/tmp/fw-bench-posters-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  const fs::path clip = root / "clip.mp4";
  // Ten seconds at 30 frames per second, so 300 frames, with a key frame at least every 60; the
  // metadata below states the same 10000 ms.
  if (!run(fmt::format("ffmpeg -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -t 10 -c:v libx264 -g 60 "
                       "-pix_fmt yuv420p '{}'", clip.string()))) {
    std::fprintf(stderr, "ffmpeg could not make the clip\n");
    return 1;
  }
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    const fs::path bundle = root / fmt::format("Take {}.framewell", i);
    fs::create_directories(bundle / "recording");
    fs::copy_file(clip, bundle / "recording" / "recording.mp4");
    (void)fw::write_file_atomic(bundle / "recording" / "metadata.json", R"({"duration_ms":10000})");
    paths.push_back(bundle.string());
  }
  const auto writer = fw::library::native_video_poster_writer();
  std::size_t made = 0;
  // Has to run before the warm pass, which repeats the call on the same paths and relies on the
  // posters made here.
  const double cold = seconds_of([&] {
    for (const auto& poster : fw::library::ensure_recording_posters(paths, {}, {}, writer)) made += poster ? 1 : 0;
  });
  const double warm = seconds_of([&] { (void)fw::library::ensure_recording_posters(paths, {}, {}, writer); });
  // Includes starting a shell and an ffmpeg process for each clip.
  const double external = seconds_of([&] {
    for (int i = 0; i < count; ++i) {
      run(fmt::format("ffmpeg -y -ss 0 -i '{}' -frames:v 1 -vf scale=640:-2 '{}'", (fs::path(paths[i]) / "recording" / "recording.mp4").string(),
                      (root / fmt::format("ffmpeg-{}.jpg", i)).string()));
    }
  });
  std::printf("posters of %d bundles (%zu made)\n", count, made);
  std::printf("cold:   %8.3f s\nwarm:   %8.3f s\nffmpeg: %8.3f s (one process per clip, one after another)\n", cold, warm,
              external);
  // Below 1 means the first named is faster: 0.6 s cold against 2.4 s for ffmpeg prints 0.25.
  std::printf("cold / ffmpeg: %.2f\nwarm / cold:   %.4f\n", cold / external, warm / cold);
  fs::remove_all(root);
  // Succeeds only if the cold pass returned a poster for each bundle, for example 12 of 12.
  return made == static_cast<std::size_t>(count) ? 0 : 1;
}
