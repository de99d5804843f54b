// framewell_copy_software_cursor_windows against real X clients. Each window belongs to a child
// process: this test program run again with FW_TEST_PAINT set and an argv[0] of the case's choosing,
// so the owner's command-line name differs from its 15-byte comm ("exe").
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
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

// In a child: maps the window FW_TEST_PAINT describes
// ("<title>\t<class or empty>\t<x>\t<y>\t<w>\t<h>\t<1 for override-redirect>")
// and waits to be killed. Runs before main, so the child never reaches GoogleTest.
const bool painted_child = [] {
  const char* spec = std::getenv("FW_TEST_PAINT");
  if (!spec) return false;
  std::istringstream in(spec);
  std::string title, klass, x, y, w, h, unmanaged;
  std::getline(in, title, '\t');
  std::getline(in, klass, '\t');
  std::getline(in, x, '\t');
  std::getline(in, y, '\t');
  std::getline(in, w, '\t');
  std::getline(in, h, '\t');
  std::getline(in, unmanaged, '\t');
  Display* display = XOpenDisplay(nullptr);
  if (!display) _exit(3);
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), std::stoi(x), std::stoi(y),
                                            std::stoul(w), std::stoul(h), 0, 0, 0x336699);
  if (unmanaged == "1") {  // an overlay the window manager never frames, as cursor overlays are
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
  }
  XSizeHints hints{};
  hints.flags = USPosition | USSize;
  hints.x = std::stoi(x);
  hints.y = std::stoi(y);
  hints.width = std::stoi(w);
  hints.height = std::stoi(h);
  XSetWMNormalHints(display, window, &hints);
  XStoreName(display, window, title.c_str());
  if (!klass.empty()) {
    XClassHint hint{klass.data(), klass.data()};
    XSetClassHint(display, window, &hint);
  }
  long pid = getpid();
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  long motif[5] = {2, 0, 0, 0, 0};  // no decorations
  Atom motif_atom = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(display, window, motif_atom, motif_atom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
  XMapWindow(display, window);
  XSync(display, False);
  for (;;) pause();
}();

struct Case {
  const char* title;
  const char* wm_class;  // "" for none
  const char* argv0;
  bool listed;
  bool unmanaged = false;  // override-redirect
};

// Case i's window is 120×60 at (100 + 150 i, 200).
const std::vector<Case> kCases = {
    {"Software Cursor", "Computer Use Agent", "/usr/bin/helper", true},
    {"Software Cursor", "", "/opt/agent/Computer Use Agent", true},  // full command-line name
    {"Software Cursor", "Other App", "/usr/bin/other", false},
    {"Cursor", "Computer Use Agent", "/usr/bin/helper", false},
    {"Software Cursor", "Computer Use Agent", "/usr/bin/helper", true, true},
    {"Cursor", "Computer Use Agent", "/usr/bin/helper", false, true},
};

class SoftwareCursorWindows : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (std::size_t i = 0; i < kCases.size(); ++i) {
      const Case& c = kCases[i];
      const std::string spec = std::string(c.title) + "\t" + c.wm_class + "\t" + std::to_string(100 + 150 * i) +
                               "\t200\t120\t60\t" + (c.unmanaged ? "1" : "0");
      const pid_t child = fork();
      if (child == 0) {
        setenv("FW_TEST_PAINT", spec.c_str(), 1);
        execl(self.c_str(), c.argv0, static_cast<char*>(nullptr));
        _exit(4);
      }
      children_.push_back(child);
    }
  }
  static void TearDownTestSuite() {
    for (pid_t child : children_) {
      kill(child, SIGTERM);
      waitpid(child, nullptr, 0);
    }
  }
  static inline std::vector<pid_t> children_;
};

// The listed window of a child, once every child's window is on screen (10 s at most).
std::vector<fw::native::WindowInfo> wait_for_children(const std::vector<pid_t>& children) {
  auto connection = fw::native::x11::Connection::open();
  EXPECT_TRUE(connection) << connection.error();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<fw::native::WindowInfo> found(children.size());
  while (std::chrono::steady_clock::now() < deadline) {
    std::size_t seen = 0;
    for (const auto& w : fw::native::list_windows(connection->get(), FW_WINDOW_LIST_STACKING)) {
      for (std::size_t i = 0; i < children.size(); ++i) {
        if (w.pid == children[i] && w.x == 100 + 150.0 * i && w.y == 200) {
          found[i] = w;
          ++seen;
        }
      }
    }
    if (seen == children.size()) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "the painted windows did not all come up in place";
  return found;
}

TEST_F(SoftwareCursorWindows, ListsTheSoftwareCursorsOfComputerUseOwners) {
  const auto windows = wait_for_children(children_);
  ASSERT_EQ(windows[1].exe_name, "Computer Use Agent");  // not comm's "exe"

  std::vector<FwSoftwareCursorWindow> records(16);
  const std::uint64_t count = framewell_copy_software_cursor_windows(records.data(), records.size());
  records.resize(count);
  for (std::size_t i = 0; i < kCases.size(); ++i) {
    std::optional<FwSoftwareCursorWindow> record;
    for (const auto& r : records) {
      if (r.window_number == windows[i].window) record = r;
    }
    EXPECT_EQ(record.has_value(), kCases[i].listed) << "case " << i << " (" << kCases[i].title << ", "
                                                    << kCases[i].wm_class << ", " << kCases[i].argv0 << ")";
    if (record) {
      EXPECT_EQ((std::vector<double>{record->x, record->y, record->width, record->height}),
                (std::vector<double>{100 + 150.0 * i, 200, 120, 60}));
    }
  }
  EXPECT_EQ(count, 3u);

  // Room for one record: one written, nothing past it.
  std::vector<FwSoftwareCursorWindow> one(2);
  one[1].window_number = 77;
  EXPECT_EQ(framewell_copy_software_cursor_windows(one.data(), 1), 1u);
  EXPECT_EQ(one[1].window_number, 77u);
  EXPECT_EQ(framewell_copy_software_cursor_windows(nullptr, 4), 0u);
}

}  // namespace
