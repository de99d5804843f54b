// get_app_icon_png_for_pid against a real window of this process: its largest _NET_WM_ICON, else
// the icon of its desktop entry (found by StartupWMClass or by the entry's name), in private XDG
// data folders.
#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "displays/x11_connection.h"
#include "framewell_app_icon.h"
#include "framewell_capture.h"
#include "windows/window_list.h"

// Xlib's macros last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using Colour = std::array<int, 4>;

void write_png(const fs::path& file, int side, Colour colour) {
  fs::create_directories(file.parent_path());
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < side * side; ++i) pixels.insert(pixels.end(), colour.begin(), colour.end());
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(side);
  image.height = static_cast<png_uint_32>(side);
  image.format = PNG_FORMAT_RGBA;
  ASSERT_TRUE(png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), 0, nullptr));
}

void write_text(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// The centre pixel of a 128×128 PNG, or {-1} when it is not one.
Colour centre_of_icon(const std::uint8_t* bytes, std::uint32_t length) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes, length)) return {-1};
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {-1};
  if (image.width != 128 || image.height != 128) return {-2};
  const std::uint8_t* p = &pixels[(64 * 128 + 64) * 4];
  return {p[0], p[1], p[2], p[3]};
}

constexpr Colour kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255}, kMagenta{255, 0, 255, 255};

class AppIcon : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fw-app-icon-XXXXXX";
    root_ = mkdtemp(pattern);
    setenv("XDG_DATA_HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root_ / "system").c_str(), 1);
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    // Override-redirect: a window manager leaves it alone (openbox would write its own default
    // _NET_WM_ICON onto a managed window that has none).
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 50, 50, 80, 80, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect, &attributes);
    long pid = getpid();
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XStoreName(display_, window_, "Icon Test");
    XMapWindow(display_, window_);
    XSync(display_, False);
    auto connection = fw::native::x11::Connection::open();
    ASSERT_TRUE(connection);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool shown = false;
    while (!shown && std::chrono::steady_clock::now() < deadline) {
      for (const auto& w : fw::native::list_windows(connection->get(), FW_WINDOW_LIST_STACKING)) shown |= w.window == window_;
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(shown) << "the test window did not come up";
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DATA_DIRS");
    fs::remove_all(root_);
  }

  void set_class(const char* name) {
    XClassHint hint{const_cast<char*>(name), const_cast<char*>(name)};
    XSetClassHint(display_, window_, &hint);
  }
  void set_wm_icons(const std::vector<std::pair<long, unsigned long>>& sides_and_argb) {
    std::vector<long> data;
    for (auto [side, argb] : sides_and_argb) {
      data.push_back(side);
      data.push_back(side);
      data.insert(data.end(), static_cast<std::size_t>(side * side), static_cast<long>(argb));
    }
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
  }
  // The centre of the icon this process gets now; {-1} when there is none.
  Colour icon_now() {
    XSync(display_, False);
    std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
    if (get_app_icon_png_for_pid(getpid(), &bytes, &length) != 0) {
      EXPECT_EQ(bytes, nullptr);
      EXPECT_EQ(length, 0u);
      return {-1};
    }
    Colour centre = centre_of_icon(bytes, length);
    std::free(bytes);
    return centre;
  }

  fs::path root_;
  Display* display_ = nullptr;
  Window window_ = 0;
};

TEST_F(AppIcon, FallsBackToTheDesktopEntryIcon) {
  // By StartupWMClass, from the user's data folder; the largest themed size wins.
  write_text(root_ / "home/applications/some-app.desktop",
             "[Desktop Entry]\nType=Application\nName=Some App\nExec=/usr/bin/some-app --flag\n"
             "Icon=fw-test-icon\nStartupWMClass=IconTestApp\n");
  write_png(root_ / "home/icons/hicolor/16x16/apps/fw-test-icon.png", 16, kBlue);
  write_png(root_ / "system/icons/hicolor/48x48/apps/fw-test-icon.png", 48, kRed);
  set_class("IconTestApp");
  EXPECT_EQ(icon_now(), kRed);

  // An entry named after the class, with an absolute icon path, in the system data folder.
  write_png(root_ / "elsewhere/green.png", 20, kGreen);
  write_text(root_ / "system/applications/OtherTestApp.desktop",
             "[Desktop Entry]\nType=Application\nName=Other\nIcon=" + (root_ / "elsewhere/green.png").string() + "\n");
  set_class("OtherTestApp");
  EXPECT_EQ(icon_now(), kGreen);

  // No entry names it.
  set_class("UnknownTestApp");
  EXPECT_EQ(icon_now(), (Colour{-1}));

  // The window's own icons come first, the largest of them.
  set_class("IconTestApp");
  set_wm_icons({{16, 0xFF0000FFul}, {32, 0xFFFF00FFul}, {8, 0xFF00FF00ul}});
  EXPECT_EQ(icon_now(), kMagenta);
}

}  // namespace
