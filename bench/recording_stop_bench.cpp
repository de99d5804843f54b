// Two figures of a take's life, each beside its floor:
// - the stop of synthetic takes of 1, 10 and 30 minutes (or the minutes given as arguments): raw WAVs
//   of both audio kinds (system audio and microphone) of that length, a pointer sample every 3 ms, no
//   threads left to wait for; the reply time with its time per minute (goal: flat), beside a plain
//   copy of one raw WAV. Each length four times: with the pointer samples and audio starting with
//   the video, then without pointer samples (the audio's share alone) and audio starting with the
//   video, 32 ms early (whole 4096-byte blocks to cut: the raw files are reused in place either
//   way) and 37 ms early (not whole blocks: the samples are copied). The raw files are written back
//   to disk before the stop, as a real take's are but for their last half-minute (the kernel's
//   writeback age); one more row cuts blocks from files still in the page cache, since cutting
//   blocks makes the kernel write the whole file back first;
// - "cursors.json" of such a take alone: laid out directly beside a JSON tree and the pretty writer,
//   and the write of its bytes;
// - one tick of the pointer and key poller on the X server (DISPLAY), with 20 windows of its own on
//   the desktop for the software-cursor scan to walk, beside one bare XQueryPointer.
// Prints the times and their ratios.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "audio/wav_recorder.h"
#include "recording/bundle_documents.h"
#include "recording/cursor_poller.h"
#include "recording/recording_stop.h"
#include "recording/session_state.h"
#include "recording/take_media.h"
#include "recording/x11_input_port.h"

#include <X11/Xatom.h>  // last: Xlib's macros clash with names above
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using namespace fw::recording;

double seconds_of(auto&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A finalised recorder-format WAV (68-byte float header) of `frames` stereo frames of a quiet ramp.
void write_raw_wav(const fs::path& file, std::uint64_t frames) {
  std::ofstream out(file, std::ios::binary);
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const std::uint32_t data = static_cast<std::uint32_t>(frames * 8);
  out.write("RIFF", 4); u32(60 + data); out.write("WAVEfmt ", 8); u32(40); u16(0xfffe); u16(2); u32(48000);
  u32(48000 * 8); u16(8); u16(32); u16(22); u16(32); u32(3);
  const unsigned char guid[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
  out.write(reinterpret_cast<const char*>(guid), 16);
  out.write("data", 4); u32(data);
  std::vector<float> block(48000 * 2);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i % 480) / 4800.0f;
  for (std::uint64_t done = 0; done < frames; done += 48000) {
    const std::uint64_t n = std::min<std::uint64_t>(48000, frames - done);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n * 8));
  }
}

struct StopCase {
  std::int64_t early_ms;
  bool pointer;
  bool written_back;
};

void bench_stop(const StopCase& c, std::uint64_t minutes, std::string& line) {
  const auto [early_ms, pointer, written_back] = c;
  const fs::path root = fs::temp_directory_path() / fmt::format("fw-stop-bench-{}", ::getpid());
  const fs::path recording = root / "Recording bench.framewell" / "recording";
  fs::create_directories(recording);
  const std::uint64_t ms = minutes * 60'000;
  const fs::path raw = recording / fw::audio::kSystemRawAudioFile;
  write_raw_wav(raw, ms * 48);
  write_raw_wav(recording / fw::audio::kMicRawAudioFile, ms * 48);
  if (written_back) ::sync();
  const double copy = seconds_of([&] { fs::copy_file(raw, root / "copy.wav"); });
  fs::remove(root / "copy.wav");

  auto token = recording_lock().try_acquire();
  ActiveRecording take;
  take.output_path = (recording / "recording.mp4").string();
  take.fps = 60;
  take.started_at = MonotonicInstant::now();
  take.lock_generation = token->generation;
  for (std::uint64_t t = 0; pointer && t < ms; t += 3)
    take.cursor_positions.push_back({static_cast<double>(t % 1920), static_cast<double>(t % 1080), t, "position", {}});
  auto media = std::make_shared<TakeMedia>();
  media->stream_output.emplace();
  media->stream_output->first_video_pts_ns->set(1'000'000'000);
  media->stream_output->first_audio_pts_ns->set(1'000'000'000 - early_ms * 1'000'000);
  media->encoder_progress = std::make_shared<fw::encoder::VideoEncoderProgress>();
  media->encoder_progress->first_frame_ms = 0;
  media->encoder_progress->last_frame_ms = ms;
  media->encoder_progress->finalized = true;
  take.media = media;
  media.reset();
  session_slot()->store(std::move(take));
  recording_lock().mark_recording(*token);
  std::expected<std::string, std::string> answer;
  const double stop = seconds_of([&] { answer = finalize_recording(std::nullopt, {}); });
  const std::string kind = fmt::format("{}{}", pointer ? "pointer samples" : "no pointer",
                                       written_back ? "" : ", files not on disk");
  line = fmt::format("stop of a {:>2}-minute take with both audio kinds, audio {:>2} ms early, {:<30}: {:.3f} s "
                     "({:.4f} s per minute, {}); plain copy of one raw WAV: {:.3f} s\n",
                     minutes, early_ms, kind, stop,
                     stop / static_cast<double>(minutes), answer ? "ok" : answer.error(), copy);
  fs::remove_all(root);
}

// "cursors.json" of a take with a pointer sample every 3 ms, its parts timed apart: laid out
// directly (as the stop does), through a JSON tree and the pretty writer (as it did before), and
// the one write of the bytes.
void bench_cursor_document(std::uint64_t minutes) {
  std::vector<CursorPosition> samples;
  for (std::uint64_t t = 0; t < minutes * 60'000; t += 3)
    samples.push_back({static_cast<double>(t % 1920) + 0.5, static_cast<double>(t % 1080), t, "position", {}});
  std::string direct, tree;
  std::vector<CursorPosition> taken = samples;
  const double layout = seconds_of([&] { direct = cursor_data_bytes(taken); });
  const double through_tree = seconds_of([&] { tree = fw::recording::json_to_vec_pretty(cursor_positions_json(samples)); });
  const fs::path file = fs::temp_directory_path() / fmt::format("fw-stop-bench-cursors-{}.json", ::getpid());
  const double write = seconds_of([&] { (void)write_file_bytes(file, direct); });
  fs::remove(file);
  fmt::print("cursors.json of a {:>2}-minute take ({} samples, {:.1f} MiB): laid out {:.3f} s, through a tree {:.3f} s "
             "(ratio {:.1f}, same bytes: {}); its write {:.3f} s\n",
             minutes, samples.size(), static_cast<double>(direct.size()) / 1048576.0, layout, through_tree,
             through_tree / layout, direct == tree ? "yes" : "NO", write);
}

void bench_poll_tick() {
  Display* display = XOpenDisplay(nullptr);
  auto port = open_x11_input_port();
  if (!display || !port) {
    fmt::print("poll tick: no X display\n");
    return;
  }
  constexpr int kTicks = 5000;
  const Window root = DefaultRootWindow(display);
  // A desktop to scan for software cursors: kWindows titled, classed windows of this process, each
  // framed by the window manager when there is one.
  constexpr int kWindows = 20;
  const long pid = getpid();
  for (int i = 0; i < kWindows; ++i) {
    const Window w = XCreateSimpleWindow(display, root, 20 * i, 10 * i, 300, 200, 0, 0, 0x446688);
    const std::string title = fmt::format("Document {}", i);
    XStoreName(display, w, title.c_str());
    char klass[] = "BenchWindow";
    XClassHint hint{klass, klass};
    XSetClassHint(display, w, &hint);
    XChangeProperty(display, w, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(display, w);
  }
  XSync(display, False);
  // Until the window manager has framed them (at most 3 s; without one they stay top-level).
  for (int waited = 0; waited < 300; ++waited) {
    Window r, p, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, root, &r, &p, &children, &count);
    if (children) XFree(children);
    int framed = 0;
    Atom type;
    int format;
    unsigned long items = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_CLIENT_LIST", False), 0, 1024, False, XA_WINDOW,
                           &type, &format, &items, &after, &data) == Success && data) {
      framed = static_cast<int>(items);
      XFree(data);
    }
    if (framed >= kWindows) break;
    usleep(10'000);
  }
  const double bare = seconds_of([&] {
    for (int i = 0; i < kTicks; ++i) {
      Window r, c;
      int rx, ry, wx, wy;
      unsigned int state;
      XQueryPointer(display, root, &r, &c, &rx, &ry, &wx, &wy, &state);
    }
  });
  SessionSlot slot;
  ActiveRecording take;
  take.started_at = MonotonicInstant::now();
  slot.store(std::move(take));
  CursorPoller poller(**port, std::nullopt, new_recording_clock(MonotonicInstant::now()));
  (void)poller.start(slot);
  const double ticks = seconds_of([&] {
    for (int i = 0; i < kTicks; ++i) poller.tick(slot);
  });
  fmt::print("poll tick over {} windows: {:.1f} us; bare XQueryPointer: {:.1f} us; ratio {:.1f}\n", kWindows,
             ticks / kTicks * 1e6, bare / kTicks * 1e6, ticks / bare);
  XCloseDisplay(display);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint64_t> minutes;
  for (int i = 1; i < argc; ++i) minutes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (minutes.empty()) minutes = {1, 10, 30};
  // The stop's own lines would go between the figures.
  std::fflush(stdout);
  for (std::uint64_t m : minutes) {
    for (const StopCase& c : {StopCase{0, true, true}, StopCase{0, false, true}, StopCase{32, false, true},
                              StopCase{37, false, true}, StopCase{32, false, false}}) {
      const int saved = ::dup(1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::close(null);
      std::string line;
      bench_stop(c, m, line);
      std::fflush(stdout);
      ::dup2(saved, 1);
      ::close(saved);
      fmt::print("{}", line);
      std::fflush(stdout);
    }
  }
  for (std::uint64_t m : minutes) bench_cursor_document(m);
  bench_poll_tick();
  return 0;
}
