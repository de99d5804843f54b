// Audio-mux benchmark: av_mux_audio_into_video beside the ffmpeg command line doing the same job
// (video copied, a WAV encoded as AAC 256 kbit/s, 48 kHz stereo, index at the front), on a 10 s
// 1080p30 H.264 fixture and a 10 s stereo WAV made here first. Rounds alternate; medians are printed:
//   figure mux_10s_1080p30 ours=<s> ffmpeg=<s> ratio=<ours÷ffmpeg>
//   figure mux_realtime_multiple ours=<10÷s> ffmpeg=<10÷s> ratio=<ours÷ffmpeg>
// Usage: framewell-bench-mux [--rounds N] (default 5).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "av_audio_mux.h"

namespace {

namespace fs = std::filesystem;

// Must match the 10 seconds given to both fixture commands, since the realtime multiples are
// worked out from it.
constexpr double kSeconds = 10.0;

// Runs a program found on PATH without a shell, so paths need no quoting. A failed exec ends the
// child with 127, which the caller sees as false like any other non-zero exit.
bool run(const std::vector<std::string>& args) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  // The child > 0 test comes first so that a failed fork, -1, never reaches waitpid, where it
  // would mean any child.
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Sorts its own copy, so the caller's order stays. An even count takes the upper middle value,
// index 2 of 4; the list must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <class F>
double seconds_of(F&& job) {
  const auto start = std::chrono::steady_clock::now();
  // A failed job ends the whole benchmark, so its time never enters a median.
  if (!job()) {
    std::fprintf(stderr, "a mux failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
  const fs::path dir = fs::temp_directory_path() / ("fw-bench-mux-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string video = (dir / "v.mp4").string(), wav = (dir / "a.wav").string();
  const std::string ours_out = (dir / "ours.mp4").string(), ffmpeg_out = (dir / "ffmpeg.mp4").string();
  if (!run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-t", "10",
            "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", video}) ||
      !run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=10",
            "-ac", "2", wav})) {
    std::fprintf(stderr, "could not make the fixtures with ffmpeg\n");
    return 1;
  }
  std::vector<double> ours, theirs;
  for (int r = 0; r < rounds; ++r) {
    // Our mux runs inside this process, while the ffmpeg time below also includes starting a
    // process.
    ours.push_back(seconds_of([&] {
      const MuxAudioInput input{wav.c_str(), 0, 0, 1e9, 1.0};
      char error[512] = {};
      const bool ok = av_mux_audio_into_video(video.c_str(), &input, 1, ours_out.c_str(), error, sizeof error) == 0;
      if (!ok) std::fprintf(stderr, "%s\n", error);
      return ok;
    }));
    theirs.push_back(seconds_of([&] {
      return run({"ffmpeg", "-v", "error", "-y", "-i", video, "-i", wav, "-map", "0:v", "-map", "1:a", "-c:v", "copy",
                  "-c:a", "aac", "-b:a", "256k", "-ar", "48000", "-ac", "2", "-movflags", "+faststart", ffmpeg_out});
    }));
  }
  const double a = median(ours), b = median(theirs);
  std::printf("figure mux_10s_1080p30 ours=%.3f ffmpeg=%.3f ratio=%.3f\n", a, b, a / b);
  // This ratio is the inverse of the one above: with a = 0.5 and b = 1.0 that one prints 0.500 and
  // this one 2.000.
  std::printf("figure mux_realtime_multiple ours=%.1f ffmpeg=%.1f ratio=%.3f\n", kSeconds / a, kSeconds / b,
              (kSeconds / a) / (kSeconds / b));
  // With an error code, a failed clean-up doesn't throw after the figures are printed.
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
