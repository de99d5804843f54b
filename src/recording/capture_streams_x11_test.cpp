// A window take's stream on the rig's real X server: what the take's thread hands to the encoder's
// channel.
#include "recording/capture_streams.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// Xlib after GoogleTest: its None and Bool macros would break GoogleTest's headers.
#include <X11/Xlib.h>

#include "sck.h"
#include "screen_capture/capture_stream_output.h"

namespace fw::recording {
namespace {

using namespace std::chrono_literals;

// A still top-level window of one colour, mapped before the constructor returns.
struct StillWindow {
  Display* dpy = XOpenDisplay(nullptr);
  Window window = 0;
  StillWindow(int width, int height, unsigned long rgb) {
    if (!dpy) return;
    window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 60, 60, width, height, 0, 0, rgb);
    XSelectInput(dpy, window, StructureNotifyMask);
    XMapWindow(dpy, window);
    XEvent event;
    do XWindowEvent(dpy, window, StructureNotifyMask, &event);
    while (event.type != MapNotify);
  }
  ~StillWindow() {
    if (!dpy) return;
    XDestroyWindow(dpy, window);
    XCloseDisplay(dpy);
  }
};

// Guards the take's first frame of a still window: its stream delivers one frame and then only idle
// ticks, so a take whose thread asks after the first idle tick (a busy machine, or a stream that an
// earlier consumer started) must still hand the held frame on as a frame.
TEST(WindowTakeX11, TheHeldFrameOfAnIdleStreamReachesTheTake) {
  constexpr int kWidth = 160;
  constexpr int kHeight = 120;
  StillWindow still(kWidth, kHeight, 0x2080C0);
  ASSERT_NE(still.dpy, nullptr) << "needs the rig's X server";
  const auto ref = static_cast<FwWindowRef>(still.window);

  // Start the window's stream and wait until it has gone idle after its first frame.
  std::uint64_t counter = 0;
  std::int32_t status = -1;
  FwSampleBuffer* sample = nullptr;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (status != SCK_STATUS_IDLE && std::chrono::steady_clock::now() < deadline) {
    if (sck_stream_snapshot_unique_sample(ref, counter, kWidth, kHeight, 200, &sample, &counter, &status) == 1 &&
        sample)
      sck_release_sample_buffer(sample);
    sample = nullptr;
  }
  ASSERT_EQ(status, SCK_STATUS_IDLE) << "the stream never went idle";

  auto [sender, receiver] = audio::make_channel<encoder::CapturedVideoSample>(encoder::kVideoSampleSlots);
  screen_capture::CaptureStreamOutput output;
  output.video_samples = std::move(sender);
  output.clock->set(new_recording_clock(MonotonicInstant::now()));
  auto take = start_window_stream(still.window, kWidth, kHeight, std::move(output));
  ASSERT_TRUE(take) << take.error();
  bool quiet = false;
  const auto first = receiver.recv_for(5s, quiet);
  ASSERT_TRUE(first) << "the take got no frame of the still window";
  ASSERT_TRUE(first->sample);
  EXPECT_EQ(first->sample.width(), kWidth);
  EXPECT_EQ(first->sample.height(), kHeight);
  const auto* pixels = sck_sample_buffer_bytes(first->sample.get());
  ASSERT_NE(pixels, nullptr);
  const std::size_t centre = (static_cast<std::size_t>(kHeight / 2) * first->sample.stride()) + (kWidth / 2) * 4;
  EXPECT_EQ(pixels[centre], 0xC0);      // B
  EXPECT_EQ(pixels[centre + 1], 0x80);  // G
  EXPECT_EQ(pixels[centre + 2], 0x20);  // R
  // Later idle ticks repeat that frame and are not handed on again.
  EXPECT_FALSE(receiver.recv_for(500ms, quiet)) << "an idle tick was handed on as a new frame";
  EXPECT_TRUE(quiet);
  (*take)->stop();
}

}  // namespace
}  // namespace fw::recording
