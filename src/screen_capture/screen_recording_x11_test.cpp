// Records the rig's X display through the whole pipeline (capture thread, stream output, encoder
// thread, libx264) while a window moves, and checks the files with ffprobe / ffmpeg.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "encoder/av_encoder.h"
#include "encoder/extra_capture.h"
#include "encoder/screen_encoder_thread.h"
#include "screen_capture/area_frame_source.h"
#include "screen_capture/display_capture.h"
#include "display_stream.h"

// Last: Xlib's macros (None, Status, ...) clash with GoogleTest.
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fw::screen_capture {
namespace {

std::string run_command(const std::string& command) {
  std::string out;
  // A command that cannot be started gives an empty string, so the checks that look for text in
  // the result fail there. Only standard output is collected.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// An override-redirect window, which a window manager leaves alone, so it stays at the coordinates
// the tests calculate with. Check dpy first: the constructor returns early when no display opens,
// and paint() and step() use the connection without testing it.
struct MovingWindow {
  Display* dpy = XOpenDisplay(nullptr);
  Window window = 0;
  int x = 100;
  MovingWindow() {
    if (!dpy) return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0xff0000;  // red on a 24-bit TrueColor screen
    window = XCreateWindow(dpy, DefaultRootWindow(dpy), x, 300, 400, 400, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(dpy, window);
    // Waits until the server has handled the requests, so the window is mapped before a test
    // starts to capture.
    XSync(dpy, False);
  }
  void paint(unsigned long pixel) {
    XSetWindowBackground(dpy, window, pixel);
    // Setting the background attribute does not redraw anything; the clear is what fills the
    // window with the new pixel.
    XClearWindow(dpy, window);
    XFlush(dpy);
  }
  // Moves between x = 100 and 200: the band x 200..500, y 300..700 is always red.
  void step() {
    // x runs 100, 105, ... 200 and then jumps back to 100. The window is 400 wide, so it covers
    // 100..500 at one end and 200..600 at the other, which leaves 200..500 covered throughout.
    x = x >= 200 ? 100 : x + 5;
    XMoveWindow(dpy, window, x, 300);
    XFlush(dpy);
  }
  ~MovingWindow() {
    // Closing the connection also destroys the window, since the server frees what this client
    // created.
    if (dpy) XCloseDisplay(dpy);
  }
};

// One take from screen to file. start() ties the capture stream to an encoder thread through a
// channel, and stop() takes them down in the order that lets the encoder see the channel close.
// Call stop() once after a successful start(), because it joins the thread.
struct Recording {
  std::shared_ptr<encoder::VideoEncoderProgress> progress = std::make_shared<encoder::VideoEncoderProgress>();
  std::unique_ptr<DisplayCaptureStream> stream;
  std::future<void> encoder_done;
  std::thread encoder_thread;
  // Null before start() and again after stop(), so a test has to read the recording's time in
  // between.
  std::shared_ptr<ClockCell> clock;
  std::shared_ptr<SharedCell<std::uint64_t>> delivered;  // frames the capture handed to the encoder

  std::expected<void, std::string> start(const std::string& path, CaptureRect rect, std::uint32_t fps) {
    auto [sender, receiver] = audio::make_channel<encoder::CapturedVideoSample>(encoder::kVideoSampleSlots);
    CaptureStreamOutput output;
    output.video_samples = std::move(sender);
    output.clock->set(recording::new_recording_clock(recording::MonotonicInstant::now()));
    // The clock and the frame counter are copied here because output is moved into the stream
    // below and must not be read after that.
    clock = output.clock;
    delivered = output.captured_frames;
    // The future gives stop() a wait with a time limit, which std::thread::join does not have.
    std::promise<void> done;
    encoder_done = done.get_future();
    encoder_thread = std::thread([receiver = std::move(receiver), path, p = progress, fps,
                                  done = std::move(done)]() mutable {
      encoder::run_screen_encoder_thread(std::move(receiver), path, p, fps);
      // Set only after the encoder function has returned, so a ready future means that the file
      // work is over.
      done.set_value();
    });
    // The only sender travels inside output, so it is the stream's lifetime that keeps the
    // encoder's channel open.
    auto started = DisplayCaptureStream::start(rect, fps, true, std::move(output));
    if (!started) return std::unexpected(started.error());
    stream = std::move(*started);
    return {};
  }
  // The session's stop: stop time, stream stopped, bounded join. Answers the stop's duration.
  std::chrono::milliseconds stop() {
    const auto begin = std::chrono::steady_clock::now();
    {
      // The stop time is stored before the stream goes, so it is already in place when the channel
      // closes and the encoder starts to finish.
      std::lock_guard lock(progress->mutex);
      progress->stop_ms = recording::clock_ms_now(*clock->get());
    }
    // Destroying the stream joins the capture thread and drops its handler, and the sender with
    // it. The closed channel is what lets the encoder thread end; waiting for the encoder before
    // this line would run into the time limit.
    stream.reset();
    clock.reset();
    // Being late is reported as a failure here, but the join below still waits for the thread to
    // end.
    EXPECT_EQ(encoder_done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    encoder_thread.join();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
  }
};

// With -count_frames ffprobe decodes the stream, so nb_read_frames is the number of frames really
// read and not a figure from the container. The output has one key=value pair per line, in the
// form the tests search for.
std::string probe_stream(const std::string& path) {
  return run_command("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                     "stream=codec_name,width,height,nb_read_frames -of default=nw=1 '" + path + "'");
}

// The file time and RGB of one pixel of every frame, in file order (empty when ffmpeg cannot read it).
std::vector<std::pair<double, std::array<int, 3>>> pixel_over_time(const std::string& path, int x, int y) {
  // Prints one time per line. These are matched by position with the pixels from the next command,
  // so both must list the same frames in the same order.
  const std::string times = run_command("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time "
                                        "-of csv=p=0 '" + path + "'");
  // Each frame is cut to a single pixel, so the raw output is three bytes a frame: 150 frames give
  // 450 bytes. The conversion to rgb24 comes before the crop because formats with subsampled
  // chroma cannot be cut at any single pixel. Passthrough stops ffmpeg from repeating or dropping
  // frames, which would shift pixels against times.
  const std::string rgb = run_command(fmt::format("ffmpeg -v error -i '{}' -vf format=rgb24,crop=1:1:{}:{} -fps_mode passthrough "
                                                  "-f rawvideo -pix_fmt rgb24 -", path, x, y));
  std::vector<std::pair<double, std::array<int, 3>>> out;
  std::size_t at = 0;
  for (std::size_t line = 0; line < times.size();) {
    // Without a final newline find() gives npos, and min() turns that into the end of the text.
    // The step to end + 1 then ends the loop.
    const std::size_t end = std::min(times.find('\n', line), times.size());
    // Empty lines are skipped without using up a pixel, so they do not disturb the pairing.
    if (end > line) {
      // More times than pixels: the pairing cannot be relied on, so the answer is empty and not a
      // partial list.
      if (at + 3 > rgb.size()) return {};
      out.push_back({std::stod(times.substr(line, end - line)),
                     {static_cast<unsigned char>(rgb[at]), static_cast<unsigned char>(rgb[at + 1]),
                      static_cast<unsigned char>(rgb[at + 2])}});
      at += 3;
    }
    line = end + 1;
  }
  // Bytes left over mean more pixels than times, which is answered with an empty list as well.
  return at == rgb.size() ? out : decltype(out){};
}

// Checks a take of about five seconds in three ways: the log lines, the count of frames from
// capture to file, and the moment at which a colour change shows up in the file. The window keeps
// moving so that the picture keeps changing between grabs.
TEST(ScreenRecordingX11, RecordsFiveSecondsOfTheDisplayWhileAWindowMoves) {
  MovingWindow window;
  ASSERT_NE(window.dpy, nullptr);
  const int width = DisplayWidth(window.dpy, DefaultScreen(window.dpy));
  const int height = DisplayHeight(window.dpy, DefaultScreen(window.dpy));
  // The process id in the name keeps test processes that run at the same time out of each other's
  // files.
  const auto dir = std::filesystem::temp_directory_path() / ("fw-screen-rec-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "recording.mp4").string();
  constexpr std::uint32_t kFps = 30;

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Recording recording;
  ASSERT_TRUE(recording.start(path, {0, 0, width, height}, kFps));
  // The window turns from red to blue half-way; the file must show the change at that time.
  std::uint64_t paint_ms = 0, change_ms = 0;
  const auto begin = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - begin < std::chrono::seconds(5)) {
    // change_ms doubles as the flag for "not painted yet": it is 0 until the paint, so the branch
    // runs once. The two clock reads enclose the paint, which gives the earliest and the latest
    // time it was requested.
    if (!change_ms && std::chrono::steady_clock::now() - begin >= std::chrono::milliseconds(2500)) {
      paint_ms = recording::clock_ms_now(*recording.clock->get());
      window.paint(0x0000ff);
      change_ms = recording::clock_ms_now(*recording.clock->get());
    }
    // One step of 5 pixels about every 15 ms is roughly two steps per frame at 30 fps (33 ms).
    window.step();
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  const auto stop_took = recording.stop();
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_LT(stop_took, std::chrono::seconds(5));
  // Each entry is looked for as a part of the output, so lines that go on with a varying time or
  // count are given only up to that point. For a screen 1920 wide the expected bytes_per_row is
  // 7680, four bytes a pixel with no padding.
  for (const std::string& line : std::vector<std::string>{
           "⚡ Encoder thread started, waiting for first SCK sample buffer...\n",
        fmt::format("📐 SCK pixel buffer dimensions: {}x{} (bytes_per_row={})", width, height, width * 4),
        fmt::format("📐 First sample buffer: {}x{} — encoder anchor at ", width, height),
        "   🎬 ENCODER: ", "🏁 Encoder thread: channel closed after ",
        "✅ Encoder thread: video finalized\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;

  std::uint64_t first_ms = 0, frames_encoded = 0, frames_dropped = 0;
  {
    std::lock_guard lock(recording.progress->mutex);
    EXPECT_TRUE(recording.progress->finalized);
    ASSERT_TRUE(recording.progress->first_frame_ms);
    // This is the zero point of the file's time axis; the paint times are turned into file times
    // with it further down.
    first_ms = *recording.progress->first_frame_ms;
    frames_encoded = recording.progress->frames_encoded;
    frames_dropped = recording.progress->frames_dropped;
  }
  const std::uint64_t delivered = recording.delivered->get();
  // The line can be demanded only if that many frames arrived. A busy machine may deliver far
  // fewer than the nominal 150.
  if (delivered >= 60) {
    EXPECT_NE(out.find("   📹 Captured 60 frames\n"), std::string::npos) << out;
  }
  const std::string drop_line = fmt::format("⚠️ Encoder fell behind: {} frames dropped (", frames_dropped);
  // Checks both directions: with 3 dropped frames the line with that number must be there, and
  // with none the line for 0 must be absent.
  EXPECT_EQ(err.find(drop_line) != std::string::npos, frames_dropped > 0) << drop_line << "\n" << err;
  const std::string probe = probe_stream(path);
  EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
  EXPECT_NE(probe.find(fmt::format("width={}\nheight={}\n", width, height)), std::string::npos) << probe;
  const auto at = probe.find("nb_read_frames=");
  ASSERT_NE(at, std::string::npos) << probe;
  // 15 is the length of "nb_read_frames=", so stoi starts at the digits and stops at the line's
  // end.
  const int frames = std::stoi(probe.substr(at + 15));
  // At most fps × 5 s (plus the padding frame); every frame the progress record counts is in the
  // file or was skipped by the real-time encoder for being too late (it says how many), and every
  // frame the capture delivered is in it or counted as dropped or skipped, however fast the machine
  // (the padding frame covers a rare repeated millisecond).
  std::uint64_t skipped = 0;
  // 42 is the length of the text searched for, which puts stoull at the number behind it. Without
  // such a line skipped stays 0.
  if (const auto said = err.find("[VideoEncoder] Behind the screen: skipped "); said != std::string::npos)
    skipped = std::stoull(err.substr(said + 42));
  // 30 × 5 is 150, so up to 153 frames are accepted.
  EXPECT_LE(frames, static_cast<int>(kFps) * 5 + 3) << probe;
  // For example, 147 frames in the file and 2 skipped ones require frames_encoded to be 149.
  EXPECT_EQ(static_cast<std::uint64_t>(frames) + skipped, frames_encoded) << skipped << " skipped";
  // Not an equality, because the padding frame can make the file one frame longer than what was
  // delivered.
  EXPECT_GE(static_cast<std::uint64_t>(frames) + frames_dropped + skipped, delivered)
      << frames << " in the file, " << frames_dropped << " dropped, " << skipped << " skipped, " << delivered
      << " delivered";
  EXPECT_GE(frames, 10) << "the take recorded next to nothing";

  // The band x 200..500, y 300..700 is always covered by the window: every frame is red until the
  // change and blue from the first blue one on, which comes no earlier than the paint (a frame's time
  // is taken just before its grab) and before the take ends, however many frames a busy machine lost.
  const double paint_s = static_cast<double>(paint_ms - first_ms) / 1000.0;
  // Both differences are unsigned, so they count on the first frame being earlier than the paint.
  // With first_ms 40 and change_ms 2540 the change lies at 2.5 s in the file.
  const double change_s = static_cast<double>(change_ms - first_ms) / 1000.0;
  // (350, 500) is the centre of the band, far from the window's moving edges, where neighbouring
  // colours could bleed in through the compression.
  const auto band = pixel_over_time(path, 350, 500);
  // An unreadable file or a mismatch of times and pixels comes back as an empty list and is caught
  // here, before band.back() is used.
  ASSERT_EQ(band.size(), static_cast<std::size_t>(frames)) << "frame times and pixels of " << path;
  // The wide limits leave room for the small shifts that colour conversion and lossy coding cause
  // in a pure colour.
  const auto red = [](const std::array<int, 3>& c) { return c[0] > 200 && c[1] < 60 && c[2] < 60; };
  const auto blue = [](const std::array<int, 3>& c) { return c[0] < 60 && c[1] < 60 && c[2] > 200; };
  std::optional<double> first_blue;
  for (const auto& [t, c] : band) {
    const std::string at = fmt::format("frame at {:.3f} s (paint at {:.3f} s, done at {:.3f} s): {},{},{}", t, paint_s,
                                       change_s, c[0], c[1], c[2]);
    // Finding the first blue frame switches what is expected of it and of the frames after it, so
    // a later red or mixed frame fails the test.
    if (!first_blue && blue(c)) first_blue = t;
    EXPECT_TRUE(first_blue ? blue(c) : red(c)) << at;
  }
  ASSERT_TRUE(first_blue) << "the change never reached the file";
  // The slack of 50 ms is a little more than one frame at 30 fps.
  EXPECT_GE(*first_blue, paint_s - 0.05) << "blue before the paint";
  EXPECT_TRUE(blue(band.back().second)) << "the last frame is not blue";
  std::filesystem::remove_all(dir);
}


// Runs the extra-capture pair of threads for one second. The area spans 50..690 by 250..610, so
// part of the moving window is inside it and the content changes.
TEST(ScreenRecordingX11, AnExtraAreaIsWrittenAtItsSize) {
  MovingWindow window;
  ASSERT_NE(window.dpy, nullptr);
  const auto dir = std::filesystem::temp_directory_path() / ("fw-extra-rec-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "recording-1.mp4").string();
  ::testing::internal::CaptureStdout();
  auto source = AreaFrameSource::start({50, 250, 640, 360}, 30, true);
  ASSERT_TRUE(source) << source.error();
  auto [sender, receiver] = audio::make_channel<encoder::ExtraFrame>(encoder::kExtraFrameSlots);
  // Shared with the capture thread alone. The writer gets no stop flag and depends on the channel
  // for its end.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto first = std::make_shared<encoder::ExtraEncoderProgress>();
  const auto clock = recording::new_recording_clock(recording::MonotonicInstant::now());
  // The thread takes over both the source and the sender. When the capture function returns, the
  // sender is gone and the channel closes.
  std::thread capture([src = std::move(*source), s = std::move(sender), clock, stop]() mutable {
    encoder::run_extra_capture_thread(std::move(src), std::move(s), clock, stop, 1);
  });
  std::thread writer([r = std::move(receiver), path, first]() mutable {
    encoder::run_extra_capture_encoder(std::move(r), path, first, 1, 30);
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < end) {
    window.step();
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  // The order matters: the flag ends the capture, its end closes the channel, and the closed
  // channel lets the writer complete the file. Joining the writer first would also work only
  // because the flag is already set.
  stop->store(true);
  capture.join();
  writer.join();
  const std::string out = ::testing::internal::GetCapturedStdout();
  for (const char* line : {"📐 Extra capture 1 first frame: 640x360 at ", "✅ Extra capture 1 thread finished\n",
                           "🎬 Extra encoder 1 finishing ("})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  {
    std::lock_guard lock(first->mutex);
    EXPECT_TRUE(first->ms);
  }
  // The file is probed only after the writer has been joined, when nothing is being written to it
  // any more.
  const std::string probe = probe_stream(path);
  EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
  EXPECT_NE(probe.find("width=640\nheight=360"), std::string::npos) << probe;
  std::filesystem::remove_all(dir);
}

// Follows the frame counter of one window's cached stream: above 0 after a snapshot, 0 once an
// encoder has been finished, and above 0 again after the next snapshot.
TEST(ScreenRecordingX11, FinishingAnEncoderRebuildsWindowStreamsOnTheirNextUse) {
  MovingWindow window;
  ASSERT_NE(window.dpy, nullptr);
  // Four bytes for each pixel of the 400 by 400 window, 640,000 in all; the same size is passed
  // along with each snapshot.
  std::vector<std::uint8_t> pixels(400 * 400 * 4);
  ASSERT_EQ(sck_stream_snapshot_to_bgra(window.window, 400, 400, pixels.data(), static_cast<std::int32_t>(pixels.size()), 3000), 1);
  ASSERT_GT(sck_get_frame_counter(window.window), 0u);
  const auto dir = std::filesystem::temp_directory_path() / ("fw-finish-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  ::testing::internal::CaptureStdout();
  auto encoder = encoder::create_video_encoder((dir / "out.mp4").string(), 64, 64, 30, "srgb");
  ASSERT_TRUE(encoder) << encoder.error();
  // One white frame gives the encoder something to finish. The picture itself does not matter,
  // only what finishing does to the window streams.
  EXPECT_TRUE(encoder::encode_bgra_frame(*encoder, std::vector<std::uint8_t>(64 * 64 * 4, 255), 0));
  EXPECT_TRUE(encoder::finish_video_encoder(std::move(*encoder)));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(sck_get_frame_counter(window.window), 0u);  // the cached stream is gone
  ASSERT_EQ(sck_stream_snapshot_to_bgra(window.window, 400, 400, pixels.data(), static_cast<std::int32_t>(pixels.size()), 3000), 1);
  EXPECT_GT(sck_get_frame_counter(window.window), 0u);
  // Index 2 is the R byte of the first pixel. The window has been neither moved nor repainted in
  // this test, so it still has its 0xff0000 background.
  EXPECT_EQ(pixels[2], 255);  // red, in BGRA
  std::filesystem::remove_all(dir);
}

// Nothing is meant to change in the 64 by 64 corner while the test runs, and the cursor is
// switched off, so a pointer moving there cannot turn an idle grab into a complete one.
TEST(ScreenRecordingX11, GrabsWithoutChangesAreIdle) {
  struct Counts {
    // Atomic because the capture thread counts while the test thread reads the totals.
    std::atomic<int> complete{0}, idle{0};
  } counts;
  const DisplayStreamConfig config{0, 0, 64, 64, 30, 0, nullptr, 0};
  auto* stream = display_stream_start(
      &config,
      [](void* context, FwSampleBuffer* frame, std::int32_t status, std::uint64_t) {
        // A lambda without captures converts to the plain function pointer the stream takes, so
        // the state has to come in through context.
        auto* c = static_cast<Counts*>(context);
        (status == DISPLAY_STREAM_FRAME_COMPLETE ? c->complete : c->idle)++;
        // The callback owns the frame it is given, idle grabs included, and gives it back here.
        sck_release_sample_buffer(frame);
      },
      nullptr, &counts, nullptr, 0);
  ASSERT_NE(stream, nullptr);
  // Ten grabs at 30 fps need about a third of a second. The limit of ten seconds only keeps a
  // stalled stream from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (counts.complete + counts.idle < 10 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Stopped before the counts are read, so the totals are final and no callback can touch the
  // local struct after it is gone.
  display_stream_stop(stream);
  EXPECT_EQ(counts.complete.load(), 1);  // the first grab
  EXPECT_GE(counts.idle.load(), 9);
}

// A consumer that keeps every frame: the pooled frames run out, later grabs are copied into new
// frames, and none waits for the consumer. Every frame holds the rectangle's pixels (BGR as the
// server has them; the fourth byte is not promised).
TEST(ScreenRecordingX11, GrabsGoOnWhileEveryFrameIsHeld) {
  // The frames pile up here on the capture thread while the test thread reads the size, which is
  // why the vector has a mutex.
  struct Held {
    std::mutex mutex;
    std::vector<FwSampleBuffer*> frames;
  } held;
  const DisplayStreamConfig config{10, 20, 320, 200, 60, 1, nullptr, 0};
  auto* stream = display_stream_start(
      &config,
      [](void* context, FwSampleBuffer* frame, std::int32_t, std::uint64_t) {
        auto* h = static_cast<Held*>(context);
        std::lock_guard lock(h->mutex);
        // The frame is deliberately not released here, so ownership passes to the vector until the
        // loop at the end of the test.
        h->frames.push_back(frame);
      },
      nullptr, &held, nullptr, 0);
  ASSERT_NE(stream, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto count = [&] {
    std::lock_guard lock(held.mutex);
    return held.frames.size();
  };
  while (count() < 40 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  display_stream_stop(stream);
  // No lock is needed from here on, since the stopped stream adds nothing more.
  ASSERT_GE(held.frames.size(), 40u);
  // The screen stands still meanwhile: every frame shows what a plain read of the rectangle shows.
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  // Reads the same root rectangle as the config, as whole pixel values, to have something
  // independent of the stream to compare with.
  XImage* screen = XGetImage(dpy, DefaultRootWindow(dpy), 10, 20, 320, 200, AllPlanes, ZPixmap);
  ASSERT_NE(screen, nullptr);
  // Splits a pixel value into the byte order of the frames: 0x112233 becomes {0x33, 0x22, 0x11}.
  const auto bgr = [](unsigned long pixel) {
    return std::array<int, 3>{static_cast<int>(pixel & 0xff), static_cast<int>(pixel >> 8 & 0xff),
                              static_cast<int>(pixel >> 16 & 0xff)};
  };
  // Two opposite corners are enough to notice a shifted origin or a wrong stride, because the last
  // pixel depends on both.
  const auto first = bgr(XGetPixel(screen, 0, 0)), last = bgr(XGetPixel(screen, 319, 199));
  XDestroyImage(screen);
  XCloseDisplay(dpy);
  for (FwSampleBuffer* frame : held.frames) {
    EXPECT_EQ(sck_sample_buffer_width(frame), 320);
    EXPECT_EQ(sck_sample_buffer_height(frame), 200);
    const std::uint8_t* bytes = sck_sample_buffer_bytes(frame);
    // Offset of the last pixel: 199 rows by the stride, which may be larger than 320 × 4, plus 319
    // pixels. With a stride of 1280 that is 254,720 + 1,276 = 255,996, the last four bytes of a
    // 256,000-byte picture.
    const std::size_t end = static_cast<std::size_t>(199) * sck_sample_buffer_stride(frame) + 319 * 4;
    EXPECT_EQ((std::array<int, 3>{bytes[0], bytes[1], bytes[2]}), first);
    EXPECT_EQ((std::array<int, 3>{bytes[end], bytes[end + 1], bytes[end + 2]}), last);
    sck_release_sample_buffer(frame);  // after the stream is gone, as the encoder's held sample is
  }
}

TEST(ScreenRecordingX11, ARectangleOffTheScreenIsClippedOrRefused) {
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  const int width = DisplayWidth(dpy, DefaultScreen(dpy));
  const int height = DisplayHeight(dpy, DefaultScreen(dpy));
  XCloseDisplay(dpy);
  // On a 1920 by 1080 screen the rectangle starts at (1820, 1030), so only 100 by 50 of its 400 by
  // 400 pixels are on the screen.
  auto clipped = DisplayCaptureStream::start({width - 100, height - 50, 400, 400}, 30, false, CaptureStreamOutput{});
  ASSERT_TRUE(clipped) << clipped.error();
  const CaptureRect r = (*clipped)->rect();
  EXPECT_EQ(r.width, 100);
  EXPECT_EQ(r.height, 50);
  // Starts 10 pixels beyond the right edge, so nothing is left after clipping and start() answers
  // with the stream's error text.
  auto outside = DisplayCaptureStream::start({width + 10, 0, 100, 100}, 30, false, CaptureStreamOutput{});
  ASSERT_FALSE(outside);
  EXPECT_NE(outside.error().find("has no pixels on the screen"), std::string::npos);
}

// One pixel (B, G, R) at (x, y) of the first grab of `rect` with the given windows left out.
std::array<int, 3> first_grab_pixel(CaptureRect rect, std::vector<std::uint64_t> excluded, int x, int y) {
  // Lives on this function's stack and is written by the capture thread, so every return after a
  // successful start has to stop the stream first.
  struct First {
    std::promise<FwSampleBuffer*> frame;
    std::atomic<bool> taken{false};
  } first;
  const DisplayStreamConfig config{rect.x, rect.y, rect.width, rect.height, 30, 0, excluded.data(), excluded.size()};
  auto* stream = display_stream_start(
      &config,
      [](void* context, FwSampleBuffer* frame, std::int32_t, std::uint64_t) {
        auto* f = static_cast<First*>(context);
        // exchange() answers the old value, so only the first grab gets past it. Later grabs are
        // released at once; a second set_value on the promise would throw.
        if (f->taken.exchange(true)) return sck_release_sample_buffer(frame);
        f->frame.set_value(frame);
      },
      nullptr, &first, nullptr, 0);
  // Real channel values are 0..255, so -1 never equals an expected colour and the caller's
  // comparison fails.
  if (!stream) return {-1, -1, -1};
  // The first frame may already be there. The promise keeps it until the future asks for it.
  auto future = first.frame.get_future();
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    display_stream_stop(stream);
    return {-1, -1, -1};
  }
  FwSampleBuffer* frame = future.get();
  // The held reference keeps the frame readable after the stream has been stopped.
  display_stream_stop(stream);
  // x and y are root coordinates, so the rectangle's origin is subtracted first. For (1400, 200)
  // in a rectangle at (1300, 100) this is row 100 and byte 400 of that row.
  const std::uint8_t* p = sck_sample_buffer_bytes(frame) + (y - rect.y) * sck_sample_buffer_stride(frame) + (x - rect.x) * 4;
  std::array<int, 3> bgr{p[0], p[1], p[2]};
  sck_release_sample_buffer(frame);
  return bgr;
}

// A window of this process that the stream leaves out: the window beneath shows through it, and
// a stream without the exclusion still sees it.
TEST(ScreenRecordingX11, AnExcludedWindowIsPaintedFromTheWindowBeneath) {
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  // Each window is raised when it is mapped, so the order of the calls is the stacking order.
  const auto window = [&](int x, int y, int w, int h, unsigned long pixel) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = pixel;
    Window id = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                              CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(dpy, id);
    return id;
  };
  const Window beneath = window(1300, 100, 300, 300, 0x00ff00);
  // Covers 1350..1450 by 150..250 inside the green window. The test point (1400, 200) is therefore
  // in both windows and (1320, 120) in the green one alone.
  const Window own = window(1350, 150, 100, 100, 0x0000ff);
  XSync(dpy, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // both painted by the server
  const CaptureRect rect{1300, 100, 300, 300};
  // Results are in B, G, R order: {255, 0, 0} is the blue window on top and {0, 255, 0} the green
  // one beneath.
  EXPECT_EQ(first_grab_pixel(rect, {}, 1400, 200), (std::array<int, 3>{255, 0, 0})) << "in the picture";
  EXPECT_EQ(first_grab_pixel(rect, {own}, 1400, 200), (std::array<int, 3>{0, 255, 0})) << "painted out";
  EXPECT_EQ(first_grab_pixel(rect, {own}, 1320, 120), (std::array<int, 3>{0, 255, 0})) << "the rest as it was";
  XDestroyWindow(dpy, own);
  XDestroyWindow(dpy, beneath);
  XCloseDisplay(dpy);
}

// The (B, G, R) pixels at a few points of every grab of a running stream, and how many grabs there were.
class WatchedStream {
 public:
  WatchedStream(CaptureRect rect, std::vector<std::uint64_t> excluded, bool later_own, std::vector<std::array<int, 2>> points)
      : rect_(rect), points_(std::move(points)) {
    const DisplayStreamConfig config{rect.x,          rect.y,           rect.width, rect.height, 30, 0,
                                     excluded.data(), excluded.size(), later_own ? 1 : 0};
    // The first callback can come before stream_ is assigned. That does no harm, because the
    // callback uses only the other members, which are initialised before the constructor's body
    // runs.
    stream_ = display_stream_start(
        &config,
        [](void* context, FwSampleBuffer* frame, std::int32_t, std::uint64_t) {
          auto* self = static_cast<WatchedStream*>(context);
          // The pixels are copied into a local list first, so the frame can be released and the
          // lock is held only for the swap.
          std::vector<std::array<int, 3>> seen;
          for (const auto& [x, y] : self->points_) {
            const std::uint8_t* p = sck_sample_buffer_bytes(frame) + (y - self->rect_.y) * sck_sample_buffer_stride(frame) +
                                    (x - self->rect_.x) * 4;
            seen.push_back({p[0], p[1], p[2]});
          }
          sck_release_sample_buffer(frame);
          std::lock_guard lock(self->mutex_);
          self->pixels_ = std::move(seen);
          ++self->grabs_;
        },
        nullptr, this, nullptr, 0);
  }
  // The destructor's body runs before the members are destroyed, so the capture thread is finished
  // while the mutex and the lists still exist.
  ~WatchedStream() { display_stream_stop(stream_); }
  bool running() const { return stream_ != nullptr; }
  std::pair<int, std::vector<std::array<int, 3>>> latest() {
    std::lock_guard lock(mutex_);
    // Before the first grab this is 0 with an empty list, which compares unequal to any list of
    // expected colours.
    return {grabs_, pixels_};
  }

 private:
  CaptureRect rect_;
  std::vector<std::array<int, 2>> points_;
  DisplayStream* stream_ = nullptr;
  std::mutex mutex_;
  int grabs_ = 0;
  std::vector<std::array<int, 3>> pixels_;
};

// A window of this process shown while a stream that leaves this process's later windows out runs
// (a preview opened during the take) is left out as well; another process's window is not, nor is
// it where the stream leaves out only the windows it was given.
TEST(ScreenRecordingX11, AWindowOfThisProcessShownDuringTheCaptureIsLeftOutToo) {
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  const Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", False);
  // All these windows are created by the test itself; the pid argument decides whose they appear
  // to be, and 1 makes a window pass for another process's.
  const auto window = [&](int x, int y, int w, int h, unsigned long pixel, long pid, bool map) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = pixel;
    Window id = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                              CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    // Xlib takes 32-bit property data as an array of long, so pid is a long. The property is set
    // before the window is mapped, so the owner is known by the time it appears.
    XChangeProperty(dpy, id, pid_atom, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    if (map) XMapRaised(dpy, id);
    return id;
  };
  const long own_pid = getpid();
  const Window beneath = window(1300, 500, 300, 200, 0x00ff00, 1, true);
  // Lies at x 1700..1740, outside the captured 1300..1600, so it has no effect on the watched
  // pixels.
  const Window marker = window(1700, 500, 40, 40, 0xffffff, own_pid, true);  // the take's own window
  XSync(dpy, False);
  const CaptureRect rect{1300, 500, 300, 200};
  // The first point falls inside late_own (1320..1380 by 520..580), the second inside late_other
  // (1470..1530 by 620..680). Both are on top of the green window.
  const std::vector<std::array<int, 2>> points{{1350, 550}, {1500, 650}};
  // The two streams differ only in the flag for later windows. The plain one is the reference that
  // shows what is really on the screen.
  WatchedStream leaving_out(rect, {marker}, true, points);
  WatchedStream plain(rect, {marker}, false, points);
  ASSERT_TRUE(leaving_out.running() && plain.running());

  const Window late_own = window(1320, 520, 60, 60, 0x0000ff, own_pid, false);
  const Window late_other = window(1470, 620, 60, 60, 0xff0000, 1, false);
  // Mapped only now that both streams are running, so neither stream could have seen these windows
  // at its start.
  XMapRaised(dpy, late_own);
  XMapRaised(dpy, late_other);
  XSync(dpy, False);
  // (B, G, R) of 0x00ff00, 0x0000ff and 0xff0000.
  const std::array<int, 3> green{0, 255, 0}, own{255, 0, 0}, other{0, 0, 255};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Without this wait the other stream could show green simply because the blue window had not
  // been drawn yet.
  while (plain.latest().second != std::vector{own, other} && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(plain.latest().second, (std::vector{own, other})) << "both windows shown where only the given ones are left out";
  // Grabs of the other stream taken after the plain one saw both windows.
  const int from = leaving_out.latest().first;
  // Five more grabs make sure that the pixels judged below are newer than the moment the plain
  // stream saw both windows. The deadline is shared with the first wait, so the two together take
  // about ten seconds at most.
  while (leaving_out.latest().first < from + 5 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto [grabs, pixels] = leaving_out.latest();
  // The loop also ends at the deadline; this check tells a stalled stream from one that went on
  // grabbing.
  EXPECT_GE(grabs, from + 5);
  EXPECT_EQ(pixels, (std::vector{green, other})) << "this process's late window painted out, the other's kept";
  for (Window w : {late_other, late_own, marker, beneath}) XDestroyWindow(dpy, w);
  XCloseDisplay(dpy);
}

}  // namespace
}  // namespace fw::screen_capture
