// Leaves this process's own windows out of a display stream's grabs. While it lives, every top-level
// window is redirected (Composite, automatic: the screen stays painted) so that each has a pixmap of
// its own; the root's structure events keep its list of top-level windows (stacking order, place,
// size, mapping) without asking the server each frame. A grab is touched only where a mapped
// excluded window overlaps it, and only the overlap is read back from the windows beneath.
//
// One per capture thread, on that thread's connection; events of the connection are handed in.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

#include "displays/x11_connection.h"
#include "screenshot/frame_grabber.h"

namespace fw::native {

class OwnWindowRepaint {
 public:
  // Whether the server has what leaving windows out needs (Composite).
  static bool supported(::Display* display);

  // `clients`: the client windows to leave out; with `later_own`, windows of this process shown
  // later (a preview opened during the take) are left out too. Without Composite it stays
  // inactive and says so once per process on standard error (the recording start sets those
  // windows aside instead).
  OwnWindowRepaint(x11::Connection& connection, std::vector<::Window> clients, bool later_own = false);
  ~OwnWindowRepaint();
  OwnWindowRepaint(const OwnWindowRepaint&) = delete;
  OwnWindowRepaint& operator=(const OwnWindowRepaint&) = delete;

  bool active() const { return active_; }
  // Every event the connection receives; structure events of the root's children update the list.
  void handle_event(const XEvent& event);
  // Repaints the excluded windows' overlap with `area` in a BGRA frame showing `area`.
  void repaint(PixelRect area, std::uint8_t* pixels, int stride);

 private:
  struct Level {
    ::Window window = 0;
    PixelRect rect;
    bool mapped = false;
    bool input_only = false;
    bool excluded = false;
    bool owned = false;          // holds a window of this process
    bool owner_checked = false;  // `owned` read since the window was last mapped
    Visual* visual = nullptr;
    Pixmap pixmap = 0;  // named on first use, dropped when the window's storage changes
  };

  void load_levels();
  Level* find(::Window window);
  void refresh(Level& level);  // attributes from the server
  void drop_pixmap(Level& level);
  void remove(::Window window);
  void restack(::Window window, ::Window above);  // above == None: to the bottom
  void resolve_excluded();
  bool holds_own_window(::Window window, int depth);  // the window or one below it has this process's pid
  bool paint(Level& level, PixelRect part, std::uint8_t* dst, int stride);

  x11::Connection& connection_;
  ::Display* display_;
  std::vector<::Window> clients_;
  bool later_own_ = false;
  std::vector<Level> levels_;  // bottom to top
  bool active_ = false;
  bool redirected_ = false;
  bool excluded_dirty_ = true;
};

}  // namespace fw::native
