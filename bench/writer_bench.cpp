// Writer benchmark: the same pre-generated 1920×1080 BGRA frames (a moving pattern) encoded through
// video_encoder_create and through the ffmpeg command line at the same bit rate, key-frame interval
// and profile, rounds alternating. Both sides' figures include creating the encoder; CPU per frame is
// the fair one (ffmpeg's frames also cost the pipe). Each output is checked with ffprobe (H.264, every
// frame there) before it is deleted. Prints "figure <name> ours=<n> ffmpeg=<n> ratio=<ours÷ffmpeg>"
// per figure (medians).
// Usage: framewell-bench-writer [--frames N] (default 300).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "video_encoder.h"
#include "video_encoder/encoder_settings.h"

namespace {

// Generates all frames in memory, then lets each round encode them once in this process and once
// in a forked ffmpeg fed through a pipe. Both runs return a Result with wall speed and CPU per
// frame, and main takes the median of each figure over the rounds. The files are probed only after
// both runs of a round, which keeps that work out of the timings. Any failure exits at once, so
// figures appear only when every round passed.
constexpr int kWidth = 1920, kHeight = 1080, kFps = 30, kRounds = 3;

struct Result {
  double fps = 0;           // frames ÷ wall seconds
  double cpu_ms_per_frame = 0;
};

// User plus system time, in milliseconds.
double cpu_ms(const rusage& usage) {
  return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
         usage.ru_stime.tv_usec / 1e3;
}

// Keeps every frame in memory at once: 300 frames of 8,294,400 bytes take about 2.5 GB.
std::vector<std::vector<uint8_t>> make_frames(int count) {
  std::vector<std::vector<uint8_t>> frames(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto& f = frames[static_cast<std::size_t>(i)];
    f.resize(std::size_t{kWidth} * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        uint8_t* p = &f[(std::size_t(y) * kWidth + x) * 4];
        // Adding to the coordinates moves the pattern 8 pixels left and 3 up per frame, so the
        // encoders have motion to follow.
        const int u = x + i * 8, v = y + i * 3;
        p[0] = static_cast<uint8_t>(u ^ v);
        p[1] = static_cast<uint8_t>((u / 4) * 3 + v);
        // A checkerboard of 64-pixel squares: u = 64, v = 0 gives 1 + 0, odd, so 230; u = v = 64
        // gives 2, even, so 20.
        p[2] = static_cast<uint8_t>(((u / 64 + v / 64) & 1) ? 230 : 20);
        p[3] = 255;
      }
  }
  return frames;
}

Result run_ours(const std::vector<std::vector<uint8_t>>& frames, const std::string& path) {
  // RUSAGE_SELF sums all threads of this process since its start, so the difference of two
  // readings counts encoder threads and leaves out frame generation and earlier rounds.
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  VideoEncoder* encoder = video_encoder_create(path.c_str(), kWidth, kHeight, kFps, "srgb");
  if (!encoder) std::exit(1);
  // Timestamps are whole milliseconds, multiplied before dividing so that rounding does not add
  // up: frames 1, 2 and 3 get 33, 66 and 100.
  for (std::size_t i = 0; i < frames.size(); ++i)
    if (video_encoder_add_frame_with_timestamp(encoder, frames[i].data(), kWidth, kHeight,
                                               static_cast<int64_t>(i) * 1000 / kFps) != 1)
      std::exit(1);
  if (video_encoder_finish(encoder) != 1) std::exit(1);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Destroying comes after the clock is read but before the second CPU reading, so it counts
  // towards CPU and not towards fps.
  video_encoder_destroy(encoder);
  getrusage(RUSAGE_SELF, &after);
  return {frames.size() / seconds, (cpu_ms(after) - cpu_ms(before)) / frames.size()};
}

Result run_ffmpeg(const std::vector<std::vector<uint8_t>>& frames, const std::string& path, int64_t bitrate) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) std::exit(1);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_fds[0], 0);
    close(pipe_fds[0]);
    // The child must drop its copy of the write end, or its own stdin would never reach end of
    // file.
    close(pipe_fds[1]);
    const std::string size = fmt::format("{}x{}", kWidth, kHeight), rate = std::to_string(bitrate);
    execlp("ffmpeg", "ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", size.c_str(),
           "-r", "30", "-i", "-", "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "high", "-b:v", rate.c_str(), "-g", "30",
           "-pix_fmt", "yuv420p", path.c_str(), static_cast<char*>(nullptr));
    // Reached only when ffmpeg could not be started; _exit skips the exit handlers and stdio
    // buffers copied from the parent.
    _exit(127);
  }
  // With the parent's read end closed, writing to an ffmpeg that has died fails instead of
  // blocking on a full pipe.
  close(pipe_fds[0]);
  for (const auto& frame : frames) {
    std::size_t written = 0;
    // One write may accept only part of a frame, so the rest is sent from where it stopped.
    while (written < frame.size()) {
      const auto n = write(pipe_fds[1], frame.data() + written, frame.size() - written);
      if (n <= 0) std::exit(1);
      written += static_cast<std::size_t>(n);
    }
  }
  // End of file tells ffmpeg to finish its output; waiting before this close would hang both
  // processes.
  close(pipe_fds[1]);
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this child alone, so the parent's CPU for filling the pipe is not
  // in ffmpeg's figure.
  wait4(child, &status, 0, &usage);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
  return {frames.size() / seconds, cpu_ms(usage) / frames.size()};
}

// Exits unless `path` is an H.264 file holding `count` frames.
void check_output(const std::string& path, int count) {
  const std::string command = fmt::format(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=codec_name,nb_read_frames "
      "-of csv=p=0 '{}' 2>/dev/null",
      path);
  // Stays empty if the probe cannot be started, which then fails the comparison below.
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (out != fmt::format("h264,{}", count)) {
    fmt::print(stderr, "{}: expected h264 with {} frames, ffprobe says \"{}\"\n", path, count, out);
    std::exit(1);
  }
}

// Sorts its own copy; with three rounds it picks index 1, and an even count would give the upper
// of the two middle values.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int count = 300;
  // At least one frame, since the figures divide by the count; text that is not a number also ends
  // up as 1.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--frames") count = std::max(1, std::atoi(argv[i + 1]));
  // Each frame holds 8 MB; the pattern is generated once, before any timing.
  const auto frames = make_frames(count);
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("fw-writer-bench-{}", getpid());
  std::filesystem::create_directories(dir);
  const int64_t bitrate = fw::native::realtime_video_bitrate(kFps, kWidth, kHeight);
  std::vector<double> ours_fps, ours_cpu, ffmpeg_fps, ffmpeg_cpu;
  for (int round = 0; round < kRounds; ++round) {
    const auto ours = run_ours(frames, (dir / "ours.mp4").string());
    const auto theirs = run_ffmpeg(frames, (dir / "ffmpeg.mp4").string(), bitrate);
    check_output((dir / "ours.mp4").string(), count);
    check_output((dir / "ffmpeg.mp4").string(), count);
    ours_fps.push_back(ours.fps);
    ours_cpu.push_back(ours.cpu_ms_per_frame);
    ffmpeg_fps.push_back(theirs.fps);
    ffmpeg_cpu.push_back(theirs.cpu_ms_per_frame);
  }
  std::filesystem::remove_all(dir);
  const auto print = [](const char* name, double ours, double theirs) {
    // Above 1 favours our encoder for fps, below 1 for CPU time.
    fmt::print("figure {} ours={:.2f} ffmpeg={:.2f} ratio={:.3f}\n", name, ours, theirs, theirs > 0 ? ours / theirs : 0.0);
  };
  print("encode_fps_1080p", median(ours_fps), median(ffmpeg_fps));
  print("cpu_ms_per_frame", median(ours_cpu), median(ffmpeg_cpu));
  return 0;
}
