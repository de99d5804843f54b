// Screenshots, capture targets and the window under the pointer against a real X server, with
// painted test windows: one of this process titled "Settings" (left out of screenshots) and one of
// a child process with the same title (kept).
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "capture/base64.h"
#include "capture/capture_commands.h"
#include "capture/capture_targets.h"
#include "capture/screenshot.h"

// Xlib's macros (Bool, None, Status) last, after every C++ header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fw::capture {
namespace {

// Checks screenshots, target listing, window lookup and app icons by comparing what the capture
// functions return with windows painted beforehand. Suite setup forks a child that paints a green
// window, then paints a red one with the same title in the test process. The tests tell the two
// apart by pid, and decode turns returned PNG data URLs into RGBA bytes for pixel checks. The
// child pid and the display connection are shared by the suite. The permission test changes an
// environment variable of the whole process and removes it again.
struct Rgba {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  // Rows are packed without padding, four bytes a pixel: in an image 540 wide, (120, 50) starts at
  // byte (50 * 540 + 120) * 4 = 108480. There is no bounds check, so callers must stay inside the
  // image.
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &pixels[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

Rgba decode(const std::string& data_url) {
  const std::string prefix = "data:image/png;base64,";
  EXPECT_TRUE(data_url.starts_with(prefix));
  auto png = decode_base64(std::string_view(data_url).substr(prefix.size()));
  EXPECT_TRUE(png);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, png->data(), png->size()));
  // Set between the two libpng calls: the first reads the header and fills in the size, and both
  // PNG_IMAGE_SIZE and the second call depend on the format. A 48x40 image needs 48 * 40 * 4 =
  // 7680 bytes.
  image.format = PNG_FORMAT_RGBA;
  Rgba out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr));
  return out;
}

// A mapped top-level window with a solid background, placed where asked.
Window paint_window(Display* display, const char* title, const char* wm_class, unsigned long rgb, int x, int y, int w,
                    int h, long pid, bool icon) {
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, w, h, 0, 0, rgb);
  XSizeHints hints{};
  hints.flags = USPosition | USSize | PPosition | PSize;
  hints.x = x;
  hints.y = y;
  hints.width = w;
  hints.height = h;
  XSetWMNormalHints(display, window, &hints);
  XStoreName(display, window, title);
  // Xlib takes format 32 data as an array of long, even where long has 64 bits, which is why pid
  // is a long.
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  XClassHint klass{const_cast<char*>("test-client"), const_cast<char*>(wm_class)};
  XSetClassHint(display, window, &klass);
  if (icon) {
    // The property holds width, height, then one ARGB value per pixel, so 2 + 256 = 258 elements
    // here.
    std::vector<long> data = {16, 16};
    data.insert(data.end(), 16 * 16, static_cast<long>(0xFF0000FFul));  // opaque blue
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
  }
  XMapWindow(display, window);
  // Sends the buffered requests and waits for the server. The child makes no Xlib call after this,
  // so its window might otherwise never appear.
  XSync(display, False);
  return window;
}

// Polls every 50 ms and gives up with false after ten seconds. The steady clock keeps changes to
// the system time from altering the wait.
template <class F>
bool wait_until(F condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Both test windows carry the same title, so the pid decides. A failed listing and a missing
// window both give nullopt.
std::optional<NativeWindow> find_window(const std::string& title, std::int32_t pid) {
  auto windows = native_backend().stacking_windows();
  if (!windows) return std::nullopt;
  for (const NativeWindow& w : *windows) {
    if (w.title == title && w.pid == pid) return w;
  }
  return std::nullopt;
}

class ScreenshotX11 : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    unsetenv("FRAMEWELL_DENY_PERMISSIONS");
    // Forked before this process opens its display, because two processes cannot share one Xlib
    // connection. Each side opens its own.
    child_ = fork();
    if (child_ == 0) {
      Display* display = XOpenDisplay(nullptr);
      if (!display) _exit(1);
      paint_window(display, "Settings", "ForeignApp", 0x00FF00, 400, 100, 200, 150, getpid(), true);
      // The window exists only while its connection is open, so the child sleeps until teardown
      // kills it.
      for (;;) pause();
    }
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    paint_window(display_, "Settings", "Framewell", 0xFF0000, 100, 100, 200, 150, getpid(), false);
    // The tests dereference find_window's result unchecked, so both windows must be listed before
    // any of them runs.
    ASSERT_TRUE(wait_until([] { return find_window("Settings", getpid()) && find_window("Settings", child_); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the window manager settle frames
  }
  static void TearDownTestSuite() {
    if (display_) XCloseDisplay(display_);
    // Also skips a failed fork: kill with pid -1 would signal every process this user may signal.
    if (child_ > 0) {
      kill(child_, SIGTERM);
      waitpid(child_, nullptr, 0);
    }
  }
  static inline pid_t child_ = 0;
  static inline Display* display_ = nullptr;
};

TEST_F(ScreenshotX11, AreaShotIsOpaqueCroppedAndLeavesOnlyOurOwnWindowOut) {
  const NativeWindow own = *find_window("Settings", getpid());
  const NativeWindow foreign = *find_window("Settings", child_);
  // Leaves a 20-pixel margin on both sides. With the windows at x 100 and 400, the area starts at
  // 80 and is 400 + 200 - 100 + 40 = 540 wide, ending at 620.
  const CaptureArea area{own.x - 20, own.y, foreign.x + foreign.width - own.x + 40, 100};
  auto shot = take_screenshot_core(std::nullopt, area);
  ASSERT_TRUE(shot) << shot.error();
  const Rgba image = decode(shot->data);
  ASSERT_EQ(image.width, static_cast<std::uint32_t>(area.width));
  ASSERT_EQ(image.height, 100u);
  EXPECT_EQ(shot->width, image.width);
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) ASSERT_EQ(image.pixels[i], 255) << "pixel " << i / 4;
  // The 20-pixel margin plus half of the 200-pixel window. What lies behind our window is unknown,
  // so the check is only that the pixel is not pure red.
  const std::uint8_t* ours = image.at(20 + 100, 50);
  EXPECT_FALSE(ours[0] == 255 && ours[1] == 0 && ours[2] == 0) << "our own Settings window shows";
  const std::uint8_t* theirs = image.at(static_cast<std::uint32_t>(foreign.x - area.x + 100), 50);
  EXPECT_EQ((std::vector<int>{theirs[0], theirs[1], theirs[2]}), (std::vector<int>{0, 255, 0}));
}

TEST_F(ScreenshotX11, WindowUnderPointerTargetsAndIcon) {
  const NativeWindow foreign = *find_window("Settings", child_);
  auto found = get_window_under_cursor(foreign.x + foreign.width, foreign.y + 10);  // right edge is inside
  ASSERT_TRUE(found);
  EXPECT_EQ(found->title, "Settings");
  EXPECT_EQ(found->owner_pid, child_);
  // The name matches the class part of WM_CLASS, not the instance part "test-client".
  EXPECT_EQ(found->app_name, "ForeignApp");
  EXPECT_EQ(found->bounds, (CaptureArea{foreign.x, foreign.y, foreign.width, foreign.height}));
  EXPECT_FALSE(get_window_under_cursor(-50, -50));

  auto targets = get_capture_targets();
  ASSERT_TRUE(targets) << targets.error();
  ASSERT_GE(targets->size(), 3u);
  EXPECT_FALSE((*targets)[0].is_window);
  EXPECT_TRUE((*targets)[0].title.starts_with("Display "));
  EXPECT_NE((*targets)[0].title, "Display 0");

  auto icon = get_app_icon(child_);
  ASSERT_TRUE(icon) << icon.error();
  const Rgba decoded = decode(*icon);
  EXPECT_EQ(decoded.width, 128u);
  EXPECT_EQ(decoded.height, 128u);
  // Red, blue and alpha at the centre of the icon, which is returned at 128x128 although the
  // window supplied 16x16.
  EXPECT_EQ((std::vector<int>{decoded.at(64, 64)[0], decoded.at(64, 64)[2], decoded.at(64, 64)[3]}),
            (std::vector<int>{0, 255, 255}));
  EXPECT_EQ(get_app_icon(999999).error(), "Failed to get app icon");
}

TEST_F(ScreenshotX11, MultiSelectionCanvasAndClampedCrops) {
  const NativeWindow foreign = *find_window("Settings", child_);
  auto shot = capture_multiple_selections({SelectionResult{"area", CaptureArea{foreign.x, foreign.y, 30, 20}, {}, {}},
                                           SelectionResult{"area", CaptureArea{foreign.x, foreign.y, 10, 40}, {}, {}}});
  ASSERT_TRUE(shot) << shot.error();
  const Rgba image = decode(shot->data);
  // The crops stand side by side, 30 + 8 + 10 = 48 wide, and the canvas takes the taller height,
  // 40. The second crop therefore starts at x 38.
  ASSERT_EQ(image.width, 48u);
  ASSERT_EQ(image.height, 40u);
  EXPECT_EQ(image.at(5, 5)[1], 255);
  EXPECT_EQ(image.at(5, 5)[3], 255);
  EXPECT_EQ(image.at(33, 5)[3], 0);  // the 8-pixel gap
  EXPECT_EQ(image.at(5, 30)[3], 0);  // below the shorter capture
  EXPECT_EQ(image.at(40, 30)[1], 255);

  // An area beyond every display: its crop comes out empty and is refused, not sent to the server.
  auto empty = capture_multiple_selections(
      {SelectionResult{"area", CaptureArea{50000, 50000, 10, 10}, {}, {}}, SelectionResult{"area", CaptureArea{0, 0, 10, 10}, {}, {}}});
  // One empty crop fails the whole call, even though the other selection is valid.
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().starts_with("Failed to capture frame: ")) << empty.error();

  auto main = take_screenshot_core(1000000, std::nullopt);  // past the end: the main display
  ASSERT_TRUE(main) << main.error();
  EXPECT_GT(main->width, 0u);
}

TEST_F(ScreenshotX11, DeniedScreenCapture) {
  setenv("FRAMEWELL_DENY_PERMISSIONS", "camera, screen-recording", 1);
  EXPECT_EQ(take_screenshot_core(std::nullopt, std::nullopt).error(), "Screen capture permission not granted");
  EXPECT_EQ(capture_selection_core(SelectionResult{"screen", {}, {}, {}}).error(), "Screen capture permission not granted");
  EXPECT_EQ(get_capture_targets().error(), "Screen capture permission not granted. Please request permission first.");
  EXPECT_FALSE(get_window_under_cursor(10, 10));
  // With screen-recording off the list, capture works again in the same process, so an earlier
  // denial must not stick.
  setenv("FRAMEWELL_DENY_PERMISSIONS", "camera,microphone", 1);
  EXPECT_TRUE(get_capture_targets());
  // The checks above are EXPECT, not ASSERT, so a failed one still reaches this cleanup.
  unsetenv("FRAMEWELL_DENY_PERMISSIONS");
}

}  // namespace
}  // namespace fw::capture
