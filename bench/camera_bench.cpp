// Camera recording benchmark: synthetic-camera frames of 1920×1080 recorded to a 1280×720 camera
// file through the camera path (the recorder's encode worker behind its 12-frame backlog, and the
// camera file writer), beside the ffmpeg command line scaling and encoding the same frames at the same
// bit rate. Frames are offered as fast as the backlog takes them. Rounds alternate; medians printed as
// "figure camera_encode_fps ours=<n> ffmpeg=<n> ratio=<ours÷ffmpeg>".
// Usage: framewell-bench-camera [--frames N] (default 300).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "camera_capture/camera_recorder.h"
#include "camera_capture/capture_rules.h"
#include "camera_capture/mp4_frame_writer.h"
#include "camera_capture/synthetic_camera.h"

namespace {

using namespace fw::native;
using namespace fw::native::camera;

constexpr int kWidth = 1920, kHeight = 1080, kOutWidth = 1280, kOutHeight = 720, kFps = 30, kRounds = 3;

// The second paint argument cycles through 1, 2, 3, 4 and the third rises with each frame, so
// successive frames are painted with different arguments.
std::vector<SampleRef> make_frames(int count) {
  std::vector<SampleRef> frames;
  for (int i = 0; i < count; ++i) {
    SampleRef frame = SampleRef::allocate(kWidth, kHeight);
    paint_synthetic_frame(*frame, 1 + i % 4, static_cast<std::uint64_t>(i));
    frames.push_back(std::move(frame));
  }
  return frames;
}

// The writer is opened and started before the clock, so its set-up is not in the figure. Any
// failure ends the whole program, since a partial run has no usable rate.
double run_ours(const std::vector<SampleRef>& frames, const std::string& path) {
  auto writer = Mp4FrameWriter::open(path, kOutWidth, kOutHeight, recording_bit_rate(kOutWidth, kOutHeight));
  if (!writer || !(*writer)->start()) std::exit(1);
  FrameCounters counters;
  const auto start = std::chrono::steady_clock::now();
  {
    // The block destroys the recorder before the clock is read, so its teardown is timed. The
    // counters live outside because they are checked afterwards.
    CameraRecorder recorder(std::move(*writer), counters);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      while (recorder.pending() >= CameraRecorder::kMaxPending) std::this_thread::sleep_for(std::chrono::microseconds(200));
      // Times are in nanoseconds: frame 0 gets 1, frame 1 gets 33333334 and frame 30 gets
      // 1000000001. Multiplying before dividing keeps rounding from adding up.
      recorder.offer(frames[i], static_cast<std::int64_t>(i) * 1'000'000'000 / kFps + 1);
    }
    if (!recorder.finish(std::chrono::seconds(60))) std::exit(1);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The rate divides by all frames offered, so a dropped frame would make it look faster.
  if (counters.encoded != frames.size()) std::exit(1);
  return frames.size() / seconds;
}

double run_ffmpeg(const std::vector<SampleRef>& frames, const std::string& path) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) std::exit(1);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_fds[0], 0);
    close(pipe_fds[0]);
    // If the child kept this write end, ffmpeg would hold its own input open and never see its
    // end.
    close(pipe_fds[1]);
    const std::string in = fmt::format("{}x{}", kWidth, kHeight), out = fmt::format("{}x{}", kOutWidth, kOutHeight);
    const std::string rate = std::to_string(recording_bit_rate(kOutWidth, kOutHeight));
    // Raw video has no header, so size, pixel format and rate must be given here; the "30" has to
    // match kFps.
    execlp("ffmpeg", "ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", in.c_str(), "-r",
           "30", "-i", "-", "-s", out.c_str(), "-c:v", "libx264", "-preset", "veryfast", "-b:v", rate.c_str(), "-g",
           "60", "-pix_fmt", "yuv420p", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // With no reader left in this process, a write fails if ffmpeg dies, instead of blocking on a
  // full pipe.
  close(pipe_fds[0]);
  for (const auto& frame : frames) {
    const auto* bytes = frame->pixels.get();
    // Rows go out as they lie in memory, so the picture is right only while the stride is 1920 × 4
    // = 7680 bytes.
    const std::size_t size = static_cast<std::size_t>(frame->stride) * frame->height;
    for (std::size_t written = 0; written < size;) {
      const auto n = write(pipe_fds[1], bytes + written, size - written);
      if (n <= 0) std::exit(1);
      written += static_cast<std::size_t>(n);
    }
  }
  // Must come before waitpid: ffmpeg finishes only at the end of its input, so the two would
  // otherwise wait for each other.
  close(pipe_fds[1]);
  int status = 0;
  waitpid(child, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
  return frames.size() / seconds;
}

// Sorts its own copy. Three rounds give index 1, the middle value; an even count gives the upper
// of the two, and an empty vector is not allowed.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int count = 300;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--frames") count = std::max(1, std::atoi(argv[i + 1]));
  // Frames are painted once, before any timing (8 MB each).
  const auto frames = make_frames(count);
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("fw-camera-bench-{}", getpid());
  std::filesystem::create_directories(dir);
  std::vector<double> ours, theirs;
  for (int round = 0; round < kRounds; ++round) {
    ours.push_back(run_ours(frames, (dir / "camera-0.mp4").string()));
    theirs.push_back(run_ffmpeg(frames, (dir / "ffmpeg.mp4").string()));
  }
  std::filesystem::remove_all(dir);
  const double a = median(ours), b = median(theirs);
  fmt::print("figure camera_encode_fps ours={:.2f} ffmpeg={:.2f} ratio={:.3f}\n", a, b, b > 0 ? a / b : 0.0);
  return 0;
}
