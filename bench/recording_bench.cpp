// Screen-recording benchmark: records the current DISPLAY's whole screen, pointer drawn in, through
// the recording pipeline (display stream, stream output, screen encoder thread) and through the
// ffmpeg command line (x11grab, libx264 veryfast at the writer's bit rate, key-frame interval and
// profile), alternating over three rounds. The scene is full motion (a textured window of the
// benchmark's own moves every frame) or, with --scene desktop, desktop work (text typed into a still
// window, eight characters a second). Both run as child processes, pinned to the same cores with
// --cores N, and are stopped the way their users stop them (SIGINT; "q" for ffmpeg). Each file is
// decoded once to count like for like. Prints medians as "figure <name> ours=<n> ffmpeg=<n> ratio=<n>"
// (ratio ours ÷ ffmpeg):
//   cpu_s_per_recorded_s         child CPU time ÷ the file's duration
//   server_cpu_s_per_recorded_s  the X server's CPU time meanwhile ÷ the file's duration (when found)
//   distinct_frames              decoded frames that differ visibly from the one before them
//   distinct_per_expected        distinct frames ÷ (fps × the file's duration)
//   largest_gap_ms               the longest time between two distinct frames
//   cpu_ms_per_distinct_frame    child CPU time ÷ distinct frames (the encoder's work per picture)
//   stop_to_playable_ms          from the stop request until the child has exited and ffprobe reads the file
//   peak_rss_mib                 the child's peak resident memory
// With --threads each take also prints its child's threads ("thread <child> <tid> <name> <cpu>": CPU
// seconds per second between one second in and the stop, the busiest first); our threads are named
// fw-capture, fw-screen-enc and fw-writer (with the converter's slice threads), the encoder's own
// threads keep the process's name.
// With --widget the pipeline child maps a 100 × 100 window of its own (standing in for the capture
// widget) over the moving window, and three takes run side by side per round: the widget left out
// of the frames ("excluded"), the widget recorded ("plain"), and ffmpeg; the figures then read
// "figure <name> excluded=<n> plain=<n> ffmpeg=<n> excluded/plain=<r> excluded/ffmpeg=<r>".
// --pipeline PATH runs our side with another build's framewell-bench-recording (a before/after table).
// Usage: framewell-bench-recording [--seconds N] [--fps F] [--scene motion|desktop] [--cores N]
//                                  [--system-audio] [--extra-area x,y,w,h] [--widget] [--keep DIR]
//                                  [--pipeline PATH] [--threads]
#include <fmt/format.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "encoder/extra_capture.h"
#include "encoder/screen_encoder_thread.h"
#include "screen_capture/area_frame_source.h"
#include "screen_capture/display_capture.h"
#include "screen_capture/system_audio_capture.h"
#include "video_encoder/encoder_settings.h"

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
  int seconds = 10;
  int fps = 30;
  bool system_audio = false;
  std::optional<fw::screen_capture::CaptureRect> extra_area;
  std::optional<fs::path> keep;
  std::optional<fs::path> pipeline;  // another build's benchmark runs our side (before/after tables)
  bool desktop = false;         // desktop work instead of full motion
  int cores = 0;                // children pinned to this many cores; 0 = unpinned
  bool widget = false;          // the child maps a widget window of its own
  bool threads = false;         // print each child's per-thread CPU
  bool exclude_widget = false;  // the child leaves its widget out of the frames (child only)
};

std::optional<fw::screen_capture::CaptureRect> parse_area(const std::string& text) {
  fw::screen_capture::CaptureRect r;
  if (std::sscanf(text.c_str(), "%d,%d,%d,%d", &r.x, &r.y, &r.width, &r.height) != 4 || r.width <= 0 || r.height <= 0)
    return std::nullopt;
  return r;
}

[[noreturn]] void usage(const std::string& problem) {
  fmt::print(stderr,
             "{}\nusage: framewell-bench-recording [--seconds N] [--fps F] [--scene motion|desktop] "
             "[--cores N] [--system-audio] "
             "[--extra-area x,y,w,h] [--widget] [--keep DIR] [--pipeline PATH] [--threads]\n",
             problem);
  std::exit(2);
}

Options parse_options(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) usage(a + " needs a value");
      return args[++i];
    };
    if (a == "--seconds")
      o.seconds = std::atoi(value().c_str());
    else if (a == "--fps")
      o.fps = std::atoi(value().c_str());
    else if (a == "--scene") {
      const std::string& scene = value();
      if (scene != "motion" && scene != "desktop") usage("--scene is motion or desktop");
      o.desktop = scene == "desktop";
    } else if (a == "--cores")
      o.cores = std::atoi(value().c_str());
    else if (a == "--system-audio")
      o.system_audio = true;
    else if (a == "--extra-area") {
      o.extra_area = parse_area(value());
      if (!o.extra_area) usage("--extra-area wants x,y,w,h with a positive size");
    } else if (a == "--pipeline") {
      o.pipeline = fs::path(value());
    } else if (a == "--keep") {
      o.keep = fs::path(value());
    } else if (a == "--widget") {
      o.widget = true;
    } else if (a == "--threads") {
      o.threads = true;
    } else if (a == "--exclude-widget") {
      o.exclude_widget = true;
    }
    else
      usage("unknown option " + a);
  }
  if (o.seconds < 1) usage("--seconds must be at least 1");
  if (o.fps < 1 || o.fps > 120) usage("--fps must be 1 to 120");
  if (o.cores < 0) usage("--cores must not be negative");
  return o;
}

// ---- The pipeline child: records until SIGINT, stops like the recording session, exits 0. ----

int run_pipeline_child(const Options& o, const fs::path& dir, int width, int height) {
  using namespace fw;
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Blocked before any thread starts, so that only sigwait sees them.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const auto clock = recording::new_recording_clock(recording::MonotonicInstant::now());
  auto [video_sender, video_receiver] = audio::make_channel<encoder::CapturedVideoSample>(encoder::kVideoSampleSlots);
  auto [audio_sender, audio_receiver] = audio::make_channel<audio::AudioChunk>(screen_capture::kSystemAudioSlots);
  screen_capture::CaptureStreamOutput output;
  output.video_samples = std::move(video_sender);
  output.system_audio = std::move(audio_sender);
  output.clock->set(clock);
  auto progress = std::make_shared<encoder::VideoEncoderProgress>();
  std::thread encoder_thread([r = std::move(video_receiver), path = (dir / "recording.mp4").string(), progress,
                              fps = static_cast<std::uint32_t>(o.fps)]() mutable {
    encoder::run_screen_encoder_thread(std::move(r), path, progress, fps);
  });
  std::thread audio_drain([r = std::move(audio_receiver)]() mutable {
    while (r.recv()) {
    }
  });

  // The stand-in for the capture widget: a window of this process above the moving one.
  Display* widget_display = o.widget ? XOpenDisplay(nullptr) : nullptr;
  std::vector<std::uint64_t> excluded;
  if (widget_display) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x2050e0;
    const Window widget =
        XCreateWindow(widget_display, DefaultRootWindow(widget_display), width - 160, height - 160, 100, 100, 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(widget_display, widget);
    XSync(widget_display, False);
    if (o.exclude_widget) excluded.push_back(widget);
  }

  std::unique_ptr<screen_capture::SystemAudioCapture> system_audio;
  if (o.system_audio) {
    auto started = screen_capture::SystemAudioCapture::start(output);
    if (!started)
      fmt::print(stderr, "{}\n", started.error());
    else
      system_audio = std::move(*started);
  }
  auto stream = screen_capture::DisplayCaptureStream::start({0, 0, width, height}, static_cast<std::uint32_t>(o.fps),
                                                            true, output, excluded);
  output = screen_capture::CaptureStreamOutput{};
  if (!stream) {
    fmt::print(stderr, "{}\n", stream.error());
    system_audio.reset();
    encoder_thread.join();
    audio_drain.join();
    return 1;
  }

  auto extra_stop = std::make_shared<std::atomic<bool>>(false);
  std::thread extra_capture, extra_encoder;
  if (o.extra_area) {
    auto source = screen_capture::AreaFrameSource::start(*o.extra_area, static_cast<std::uint32_t>(o.fps), true);
    if (!source) {
      fmt::print(stderr, "{}\n", source.error());
    } else {
      auto [sender, receiver] = audio::make_channel<encoder::ExtraFrame>(encoder::kExtraFrameSlots);
      extra_capture = std::thread([s = std::move(*source), tx = std::move(sender), clock, extra_stop]() mutable {
        encoder::run_extra_capture_thread(std::move(s), std::move(tx), clock, extra_stop, 1);
      });
      extra_encoder = std::thread([rx = std::move(receiver), path = (dir / "recording-1.mp4").string(),
                                   fps = static_cast<std::uint32_t>(o.fps)]() mutable {
        encoder::run_extra_capture_encoder(std::move(rx), path, std::make_shared<encoder::ExtraEncoderProgress>(), 1, fps);
      });
    }
  }

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  {
    std::lock_guard lock(progress->mutex);
    progress->stop_ms = recording::clock_ms_now(clock);
  }
  stream->reset();
  if (system_audio) system_audio->stop();
  extra_stop->store(true);
  encoder_thread.join();
  audio_drain.join();
  if (extra_capture.joinable()) extra_capture.join();
  if (extra_encoder.joinable()) extra_encoder.join();
  std::fflush(stdout);
  if (widget_display) XCloseDisplay(widget_display);
  std::lock_guard lock(progress->mutex);
  return progress->finalized ? 0 : 1;
}

// ---- The parent: the moving window, the children, the figures. ----

// What the screen shows while a child records; step() runs once per frame interval.
class Scene {
 public:
  virtual ~Scene() = default;
  virtual void step() = 0;
};

// An override-redirect window with a busy texture, moved every frame so the encoder has real work.
class MovingWindow : public Scene {
 public:
  explicit MovingWindow(Display* dpy) : dpy_(dpy) {
    const int screen = DefaultScreen(dpy);
    screen_w_ = DisplayWidth(dpy, screen);
    screen_h_ = DisplayHeight(dpy, screen);
    w_ = std::min(640, screen_w_ / 2);
    h_ = std::min(480, screen_h_ / 2);
    Pixmap texture = XCreatePixmap(dpy, DefaultRootWindow(dpy), static_cast<unsigned>(w_), static_cast<unsigned>(h_),
                                   static_cast<unsigned>(DefaultDepth(dpy, screen)));
    XImage* image = XCreateImage(dpy, DefaultVisual(dpy, screen), static_cast<unsigned>(DefaultDepth(dpy, screen)),
                                 ZPixmap, 0, nullptr, static_cast<unsigned>(w_), static_cast<unsigned>(h_), 32, 0);
    image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * h_));
    std::uint32_t seed = 12345;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const std::uint32_t stripe = ((x / 24 + y / 16) & 1) ? 0x3060c0u : 0xe0d090u;
        XPutPixel(image, x, y, (stripe ^ (seed >> 8 & 0x3f3f3f)) & 0xffffffu);
      }
    GC gc = XCreateGC(dpy, texture, 0, nullptr);
    XPutImage(dpy, texture, gc, image, 0, 0, 0, 0, static_cast<unsigned>(w_), static_cast<unsigned>(h_));
    XFreeGC(dpy, gc);
    XDestroyImage(image);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixmap = texture;
    window_ =
        XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, static_cast<unsigned>(w_), static_cast<unsigned>(h_), 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixmap, &attributes);
    XFreePixmap(dpy, texture);
    XMapRaised(dpy, window_);
    XSync(dpy, False);
  }
  ~MovingWindow() override {
    XDestroyWindow(dpy_, window_);
    XSync(dpy_, False);
  }
  // One step along a bouncing path; the pointer follows the window's centre.
  void step() override {
    x_ += dx_;
    y_ += dy_;
    if (x_ < 0 || x_ + w_ > screen_w_) dx_ = -dx_, x_ += 2 * dx_;
    if (y_ < 0 || y_ + h_ > screen_h_) dy_ = -dy_, y_ += 2 * dy_;
    XMoveWindow(dpy_, window_, x_, y_);
    XWarpPointer(dpy_, 0, DefaultRootWindow(dpy_), 0, 0, 0, 0, x_ + w_ / 2, y_ + h_ / 2);
    XFlush(dpy_);
  }

 private:
  Display* dpy_;
  Window window_ = 0;
  int screen_w_ = 0, screen_h_ = 0, w_ = 0, h_ = 0;
  int x_ = 10, y_ = 10, dx_ = 9, dy_ = 5;
};

// Desktop work: a still white window into which text is typed, eight characters a second, the
// pointer resting; the page is wiped when it is full.
class TypingWindow : public Scene {
 public:
  TypingWindow(Display* dpy, int fps) : dpy_(dpy), steps_per_char_(std::max(1, fps / 8)) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(dpy, DefaultScreen(dpy));
    window_ = XCreateWindow(dpy, DefaultRootWindow(dpy), 100, 100, kWidth, kHeight, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    gc_ = XCreateGC(dpy, window_, 0, nullptr);
    XSetForeground(dpy, gc_, BlackPixel(dpy, DefaultScreen(dpy)));
    XMapRaised(dpy, window_);
    XWarpPointer(dpy, 0, DefaultRootWindow(dpy), 0, 0, 0, 0, 1800, 1000);
    XSync(dpy, False);
  }
  ~TypingWindow() override {
    XFreeGC(dpy_, gc_);
    XDestroyWindow(dpy_, window_);
    XSync(dpy_, False);
  }
  void step() override {
    if (++steps_ % steps_per_char_ != 0) return;
    static constexpr char kText[] = "The quick brown fox jumps over the lazy dog. ";
    const char c = kText[typed_ % (sizeof kText - 1)];
    const int column = typed_ % kColumns, line = (typed_ / kColumns) % kLines;
    if (column == 0 && line == 0) XClearWindow(dpy_, window_);
    XDrawString(dpy_, window_, gc_, 10 + column * 9, 20 + line * 18, &c, 1);
    XFlush(dpy_);
    ++typed_;
  }

 private:
  static constexpr unsigned kWidth = 1200, kHeight = 600;
  static constexpr int kColumns = 120, kLines = 30;
  Display* dpy_;
  Window window_ = 0;
  GC gc_ = nullptr;
  int steps_per_char_;
  long steps_ = 0, typed_ = 0;
};

// The X server of DISPLAY among this machine's processes (Xvfb, Xorg, Xephyr or X started with
// ":<n>"), or none.
std::optional<pid_t> x_server_pid() {
  const char* display = std::getenv("DISPLAY");
  if (!display) return std::nullopt;
  std::string name(display);
  if (const auto dot = name.find('.', name.find(':')); dot != std::string::npos) name.resize(dot);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::FILE* file = std::fopen((entry.path() / "cmdline").c_str(), "r");
    if (!file) continue;
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), file));
    std::fclose(file);
    std::vector<std::string> args;
    for (std::size_t at = 0; at < text.size();) {
      const auto end = text.find('\0', at);
      args.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    if (args.empty()) continue;
    const std::string program = fs::path(args[0]).filename().string();
    if (program != "Xvfb" && program != "Xorg" && program != "Xephyr" && program != "X") continue;
    if (std::find(args.begin(), args.end(), name) != args.end()) return static_cast<pid_t>(std::stol(pid));
  }
  return std::nullopt;
}

// The command name and user + system CPU seconds in a /proc stat file, or none.
struct ThreadCpu {
  std::string name;
  double seconds = 0;
};
std::optional<ThreadCpu> read_stat(const fs::path& stat) {
  std::FILE* file = std::fopen(stat.c_str(), "r");
  if (!file) return std::nullopt;
  char text[1024] = {};
  const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  const char* open = std::strchr(text, '(');
  const char* close = std::strrchr(text, ')');  // the command may hold blanks and brackets
  if (!open || !close || close < open || static_cast<std::size_t>(close - text) >= n) return std::nullopt;
  unsigned long utime = 0, stime = 0;
  // Fields after the command: state (3), ppid … cstime; utime and stime are fields 14 and 15.
  if (std::sscanf(close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
    return std::nullopt;
  return ThreadCpu{std::string(open + 1, close),
                   static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK))};
}

// User and system CPU seconds a process has used, or none.
std::optional<double> process_cpu_seconds(std::optional<pid_t> pid) {
  if (!pid) return std::nullopt;
  const auto stat = read_stat(fmt::format("/proc/{}/stat", *pid));
  if (!stat) return std::nullopt;
  return stat->seconds;
}

// The name and CPU seconds of each thread of a process.
std::map<pid_t, ThreadCpu> thread_cpu(pid_t pid) {
  std::map<pid_t, ThreadCpu> threads;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fmt::format("/proc/{}/task", pid), ec))
    if (auto stat = read_stat(entry.path() / "stat"))
      threads[static_cast<pid_t>(std::stol(entry.path().filename().string()))] = std::move(*stat);
  return threads;
}

// Prints what each thread of a child used between two samples, per second, the busiest first.
void print_threads(const std::string& child, const std::map<pid_t, ThreadCpu>& before,
                   const std::map<pid_t, ThreadCpu>& after, double seconds) {
  std::vector<std::pair<double, std::string>> rows;
  double total = 0;
  for (const auto& [tid, thread] : after) {
    const auto was = before.find(tid);
    const double used = (thread.seconds - (was == before.end() ? 0.0 : was->second.seconds)) / seconds;
    total += used;
    rows.emplace_back(used, fmt::format("thread {} {} {} {:.3f}", child, tid, thread.name, used));
  }
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& row : rows)
    if (row.first >= 0.001) fmt::print("{}\n", row.second);
  fmt::print("thread {} total {:.3f}\n", child, total);
}

struct RunResult {
  double cpu_s_per_recorded_s = 0;
  double server_cpu_s_per_recorded_s = 0;
  double distinct_frames = 0;
  double distinct_per_expected = 0;
  double largest_gap_ms = 0;
  double cpu_ms_per_distinct_frame = 0;
  double stop_to_playable_ms = 0;
  double peak_rss_mib = 0;
};

std::string capture_command(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

std::optional<double> probe_value(const std::string& text, const std::string& key) {
  const auto at = text.find(key + "=");
  if (at == std::string::npos) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str() + at + key.size() + 1, &end);
  if (end == text.c_str() + at + key.size() + 1) return std::nullopt;
  return value;
}

// One value that ffprobe reads from the file (`entries` as for -show_entries), or none.
std::optional<double> probe(const fs::path& file, const std::string& options, const std::string& entries,
                            const std::string& key) {
  return probe_value(capture_command(fmt::format("ffprobe -v error {} -show_entries {} -of default=nw=1 '{}' "
                                                 "2>/dev/null",
                                                 options, entries, file.string())),
                     key);
}

// What decoding a file shows: how many frames differ visibly from the one before them (the first
// counts), and the longest time between two such frames. Frames are compared at a quarter of the
// size in grey (area-averaged), and differ when some pixel changes by more than kVisible: the
// encoder's refinement of a repeated picture stays below that, a moved window or a typed
// character does not.
struct DistinctFrames {
  double count = 0;
  double largest_gap_ms = 0;
};

DistinctFrames distinct_frames(const fs::path& file) {
  constexpr int kW = 480, kH = 270, kVisible = 16;
  const std::string times_text = capture_command(fmt::format(
      "ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time -of csv=p=0 '{}' "
      "2>/dev/null",
      file.string()));
  std::vector<double> times;
  for (std::size_t at = 0; at < times_text.size();) {
    std::size_t end = times_text.find('\n', at);
    if (end == std::string::npos) end = times_text.size();
    char* stop = nullptr;
    const std::string line = times_text.substr(at, end - at);
    const double t = std::strtod(line.c_str(), &stop);
    if (stop != line.c_str()) times.push_back(t * 1000.0);
    at = end + 1;
  }
  const std::string pixels = capture_command(
      fmt::format("ffmpeg -v error -i '{}' -map 0:v:0 -vsync passthrough -vf scale={}:{}:flags=area,format=gray "
                  "-f rawvideo - 2>/dev/null",
                  file.string(), kW, kH));
  const std::size_t frame_bytes = std::size_t{kW} * kH;
  const std::size_t frames = std::min(times.size(), pixels.size() / frame_bytes);
  DistinctFrames out;
  std::optional<double> last_change_ms;
  for (std::size_t i = 0; i < frames; ++i) {
    bool differs = i == 0;
    if (!differs) {
      const auto* a = reinterpret_cast<const unsigned char*>(pixels.data() + (i - 1) * frame_bytes);
      const auto* b = reinterpret_cast<const unsigned char*>(pixels.data() + i * frame_bytes);
      for (std::size_t p = 0; p < frame_bytes && !differs; ++p) differs = std::abs(int{a[p]} - int{b[p]}) > kVisible;
    }
    if (!differs) continue;
    if (last_change_ms) out.largest_gap_ms = std::max(out.largest_gap_ms, times[i] - *last_change_ms);
    last_change_ms = times[i];
    ++out.count;
  }
  return out;
}

// The first `count` cores this process may run on, or none when count is 0 or too many.
std::optional<cpu_set_t> first_cores(int count) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (count <= 0 || sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < count)
    return std::nullopt;
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &chosen), ++taken;
  return chosen;
}

double cpu_seconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs one child for the recording time while the window moves, stops it and measures the file.
// ffmpeg stops on "q" at its standard input, the pipeline on SIGINT.
RunResult run_child(const std::vector<std::string>& argv, const fs::path& file, bool stop_with_q, const Options& o,
                    Scene& window) {
  fs::remove(file);
  std::fflush(stdout);
  int input[2];
  if (pipe(input) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (child == 0) {
    if (!o.keep) {
      if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr)
        _exit(127);
    } else {
      dup2(STDOUT_FILENO, STDERR_FILENO);
    }
    if (const auto cores = first_cores(o.cores)) sched_setaffinity(0, sizeof *cores, &*cores);
    dup2(input[0], STDIN_FILENO);
    close(input[0]);
    close(input[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(input[0]);
  const std::optional<pid_t> server = x_server_pid();
  const std::optional<double> server_before = process_cpu_seconds(server);
  const auto interval = std::chrono::nanoseconds(1'000'000'000 / o.fps);
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(o.seconds);
  std::map<pid_t, ThreadCpu> threads_before;
  std::optional<Clock::time_point> threads_from;
  for (auto next = Clock::now(); next < end; next += interval) {
    window.step();
    if (o.threads && !threads_from && next - start >= std::chrono::seconds(1)) {
      threads_before = thread_cpu(child);
      threads_from = Clock::now();
    }
    std::this_thread::sleep_until(next + interval);
  }
  if (threads_from)
    print_threads(fs::path(argv[0]).filename().string(), threads_before, thread_cpu(child),
                  std::chrono::duration<double>(Clock::now() - *threads_from).count());
  const auto stop_at = Clock::now();
  if (stop_with_q) {
    if (write(input[1], "q", 1) != 1) kill(child, SIGINT);
  } else {
    kill(child, SIGINT);
  }
  close(input[1]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const std::optional<double> server_after = process_cpu_seconds(server);
  std::optional<double> duration;
  for (int attempt = 0; attempt < 100 && !(duration = probe(file, "", "format=duration", "duration")); ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const double stop_ms = std::chrono::duration<double, std::milli>(Clock::now() - stop_at).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !duration || *duration <= 0) {
    fmt::print(stderr, "{} failed (status {}) or left no readable {}\n", argv[0], status, file.string());
    std::exit(1);
  }
  const DistinctFrames distinct = distinct_frames(file);
  const double server_cpu = server_before && server_after ? *server_after - *server_before : 0.0;
  RunResult r;
  r.cpu_s_per_recorded_s = cpu_seconds(usage) / *duration;
  r.server_cpu_s_per_recorded_s = server_cpu / *duration;
  r.distinct_frames = distinct.count;
  r.distinct_per_expected = distinct.count / std::max(1.0, o.fps * *duration);
  r.largest_gap_ms = distinct.largest_gap_ms;
  r.cpu_ms_per_distinct_frame = cpu_seconds(usage) * 1000.0 / std::max(1.0, distinct.count);
  r.stop_to_playable_ms = stop_ms;
  r.peak_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return r;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 4 && args[0] == "--pipeline-child") {
    const fs::path dir = args[1];
    const int width = std::atoi(args[2].c_str()), height = std::atoi(args[3].c_str());
    return run_pipeline_child(parse_options({args.begin() + 4, args.end()}), dir, width, height);
  }
  const Options o = parse_options(args);
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    fmt::print(stderr, "cannot open the X display (DISPLAY={})\n",
               std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
    return 1;
  }
  const int width = DisplayWidth(dpy, DefaultScreen(dpy)), height = DisplayHeight(dpy, DefaultScreen(dpy));
  const fs::path dir = o.keep ? *o.keep : fs::temp_directory_path() / fmt::format("fw-recording-bench-{}", getpid());
  fs::create_directories(dir);

  const fs::path pipeline = o.pipeline ? *o.pipeline : fs::canonical("/proc/self/exe");
  std::vector<std::string> ours = {pipeline.string(), "--pipeline-child", dir.string(), std::to_string(width),
                                   std::to_string(height)};
  // The child records; the scene, the cores and the files are the parent's business.
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i] == "--keep" || args[i] == "--scene" || args[i] == "--cores" || args[i] == "--pipeline")
      ++i;
    else if (args[i] == "--threads")
      continue;
    else
      ours.push_back(args[i]);
  const char* display = std::getenv("DISPLAY");
  const std::vector<std::string> ffmpeg = {"ffmpeg",
                                           "-loglevel",
                                           "error",
                                           "-y",
                                           "-f",
                                           "x11grab",
                                           "-framerate",
                                           std::to_string(o.fps),
                                           "-video_size",
                                           fmt::format("{}x{}", width, height),
                                           "-i",
                                           display ? display : ":0",
                                           "-c:v",
                                           "libx264",
                                           "-preset",
                                           "veryfast",
                                           "-profile:v",
                                           "high",
                                           "-b:v",
                                           std::to_string(fw::native::realtime_video_bitrate(o.fps, width, height)),
                                           "-g",
                                           std::to_string(o.fps),
                                           "-keyint_min",
                                           "1",
                                           "-pix_fmt",
                                           "yuv420p",
                                           (dir / "ffmpeg.mp4").string()};

  std::vector<RunResult> mine, plain, theirs;
  std::vector<std::string> ours_plain = ours;
  if (o.widget) ours.push_back("--exclude-widget");
  {
    std::unique_ptr<Scene> scene;
    if (o.desktop)
      scene = std::make_unique<TypingWindow>(dpy, o.fps);
    else
      scene = std::make_unique<MovingWindow>(dpy);
    Scene& window = *scene;
    for (int round = 0; round < 3; ++round) {
      const bool ours_first = round % 2 == 0;
      for (int turn = 0; turn < 2; ++turn) {
        if ((turn == 0) == ours_first) {
          mine.push_back(run_child(ours, dir / "recording.mp4", false, o, window));
          if (o.widget) plain.push_back(run_child(ours_plain, dir / "recording.mp4", false, o, window));
        } else {
          theirs.push_back(run_child(ffmpeg, dir / "ffmpeg.mp4", true, o, window));
        }
      }
    }
  }
  const auto median_of = [](const std::vector<RunResult>& runs, double RunResult::*field) {
    std::vector<double> values;
    for (const auto& r : runs) values.push_back(r.*field);
    return median(values);
  };
  auto figure = [&](const char* name, double RunResult::*field) {
    const double ma = median_of(mine, field), mb = median_of(theirs, field);
    const auto ratio = [&](double a, double b) { return b > 0 ? a / b : 0.0; };
    if (o.widget) {
      const double mp = median_of(plain, field);
      fmt::print("figure {} excluded={:.3f} plain={:.3f} ffmpeg={:.3f} excluded/plain={:.3f} excluded/ffmpeg={:.3f}\n",
                 name, ma, mp, mb, ratio(ma, mp), ratio(ma, mb));
    } else {
      fmt::print("figure {} ours={:.3f} ffmpeg={:.3f} ratio={:.3f}\n", name, ma, mb, ratio(ma, mb));
    }
  };
  figure("cpu_s_per_recorded_s", &RunResult::cpu_s_per_recorded_s);
  if (x_server_pid()) figure("server_cpu_s_per_recorded_s", &RunResult::server_cpu_s_per_recorded_s);
  figure("distinct_frames", &RunResult::distinct_frames);
  figure("distinct_per_expected", &RunResult::distinct_per_expected);
  figure("largest_gap_ms", &RunResult::largest_gap_ms);
  figure("cpu_ms_per_distinct_frame", &RunResult::cpu_ms_per_distinct_frame);
  figure("stop_to_playable_ms", &RunResult::stop_to_playable_ms);
  figure("peak_rss_mib", &RunResult::peak_rss_mib);
  XCloseDisplay(dpy);
  if (!o.keep) fs::remove_all(dir);
  return 0;
}
