/*
 * Keeps a bottom-to-top list of the root's children and uses it to paint chosen windows out of a
 * captured frame. The constructor selects root events, redirects the windows and reads the first
 * list; after that handle_event alone keeps the list current, so events must be handed in before
 * the frame they affect. repaint settles which entries are excluded when excluded_dirty_ is set,
 * plans the overlaps and fills them from the pixmaps of the windows beneath. X errors are
 * collected with take_error right after the requests that may fail, because windows can vanish at
 * any moment.
 */
#include "display_stream/own_windows.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include <unistd.h>

#include "screenshot/window_repaint.h"

namespace fw::native {
namespace {

// Shared by all instances, and set with an atomic exchange, so that capture threads starting
// together still print the message once.
std::atomic<bool> composite_missing_told{false};

// XDestroyImage frees the pixel data along with the structure, so XFree would not be enough here.
struct ImageFree {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

}  // namespace

bool OwnWindowRepaint::supported(::Display* display) {
  int event_base = 0, error_base = 0;
  return XCompositeQueryExtension(display, &event_base, &error_base);
}

// With no clients and no later_own there is nothing to leave out, so the object stays inactive and
// the server is not touched.
OwnWindowRepaint::OwnWindowRepaint(x11::Connection& connection, std::vector<::Window> clients, bool later_own)
    : connection_(connection), display_(connection.get()), clients_(std::move(clients)), later_own_(later_own) {
  if (clients_.empty() && !later_own_) return;
  if (!supported(display_)) {
    if (!composite_missing_told.exchange(true))
      fmt::print(stderr,
                 "⚠️ The X server has no Composite extension: Framewell's own windows cannot be painted out of "
                 "display and area takes\n");
    return;
  }
  // Selected before load_levels reads the tree: a window created in between is then reported by an
  // event, and the find() check in handle_event keeps it from being listed twice. The call
  // replaces whatever mask this connection had on the root.
  XSelectInput(display_, connection_.root(), SubstructureNotifyMask);
  XCompositeRedirectSubwindows(display_, connection_.root(), CompositeRedirectAutomatic);
  if (auto error = connection_.take_error()) {
    fmt::print(stderr, "⚠️ Own windows stay in the take: cannot redirect windows: {}\n", *error);
    return;
  }
  // Set only once the redirect went through, so the destructor undoes nothing that was never done.
  redirected_ = true;
  load_levels();
  active_ = true;
}

// Uses the connection, which must therefore outlive this object. The last take_error collects
// errors about windows or pixmaps that are already gone, so they do not surface in a later,
// unrelated check.
OwnWindowRepaint::~OwnWindowRepaint() {
  for (Level& level : levels_) drop_pixmap(level);
  if (redirected_) XCompositeUnredirectSubwindows(display_, connection_.root(), CompositeRedirectAutomatic);
  if (redirected_ || !levels_.empty()) connection_.take_error();
}

// XQueryTree returns children from bottom to top, which is the order levels_ must keep.
void OwnWindowRepaint::load_levels() {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display_, connection_.root(), &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    Level level;
    level.window = children[i];
    refresh(level);
    levels_.push_back(level);
  }
  if (children) XFree(children);
  connection_.take_error();  // a window gone meanwhile stays unmapped until its DestroyNotify
  excluded_dirty_ = true;
}

// The pointer leads into levels_ and holds only until the next insertion or removal.
OwnWindowRepaint::Level* OwnWindowRepaint::find(::Window window) {
  for (Level& level : levels_)
    if (level.window == window) return &level;
  return nullptr;
}

void OwnWindowRepaint::refresh(Level& level) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(display_, level.window, &a)) {
    level.mapped = false;
    return;
  }
  // The position is the outer corner of the border, so the border counts twice in each size: 800 x
  // 600 with a border of 2 gives 804 x 604. The window's named pixmap includes the border too, so
  // both share one origin.
  level.rect = {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
  level.mapped = a.map_state == IsViewable;
  level.input_only = a.c_class == InputOnly;
  level.visual = a.visual;
}

// A named pixmap outlives the storage it was named for, so a kept name would go on showing old
// contents. Zero makes paint name the current one.
void OwnWindowRepaint::drop_pixmap(Level& level) {
  if (level.pixmap) XFreePixmap(display_, level.pixmap);
  level.pixmap = 0;
}

void OwnWindowRepaint::remove(::Window window) {
  auto it = std::find_if(levels_.begin(), levels_.end(), [&](const Level& l) { return l.window == window; });
  if (it == levels_.end()) return;
  drop_pixmap(*it);
  levels_.erase(it);
  excluded_dirty_ = true;
}

// Despite its name, `above` is the sibling directly beneath the window, as in ConfigureNotify. The
// entry is erased before the sibling is looked up, since erasing would invalidate that iterator.
// With A, B, C and restack(A, B), the list becomes B, C and then B, A, C. The copy carries its
// pixmap along, so nothing is freed.
void OwnWindowRepaint::restack(::Window window, ::Window above) {
  auto it = std::find_if(levels_.begin(), levels_.end(), [&](const Level& l) { return l.window == window; });
  if (it == levels_.end()) return;
  Level moved = *it;
  levels_.erase(it);
  auto sibling = std::find_if(levels_.begin(), levels_.end(), [&](const Level& l) { return l.window == above; });
  levels_.insert(above == None || sibling == levels_.end() ? levels_.begin() : sibling + 1, moved);
}

void OwnWindowRepaint::handle_event(const XEvent& event) {
  if (!active_) return;
  const ::Window root = connection_.root();
  switch (event.type) {
    case CreateNotify:
      if (event.xcreatewindow.parent == root && !find(event.xcreatewindow.window)) {
        // A new window starts on top of its siblings, hence the push to the end. It stays unmapped
        // here until MapNotify, when refresh fetches the visual and class that this event lacks.
        Level level;
        level.window = event.xcreatewindow.window;
        const auto& c = event.xcreatewindow;
        level.rect = {c.x, c.y, c.width + 2 * c.border_width, c.height + 2 * c.border_width};
        levels_.push_back(level);
        excluded_dirty_ = true;
      }
      break;
    case DestroyNotify:
      if (event.xdestroywindow.event == root) remove(event.xdestroywindow.window);
      break;
    case MapNotify:
      if (event.xmap.event == root) {
        if (Level* level = find(event.xmap.window)) {
          // Mapping gives the window new storage, so a pixmap named earlier no longer shows it.
          drop_pixmap(*level);
          refresh(*level);
          // Set after refresh, which may already find the window unmapped or gone; the event that
          // reports this is still to come and will clear the flag in its turn.
          level->mapped = true;
          level->owner_checked = false;
          excluded_dirty_ = true;
        }
      }
      break;
    case UnmapNotify:
      if (event.xunmap.event == root) {
        if (Level* level = find(event.xunmap.window)) {
          level->mapped = false;
          drop_pixmap(*level);
        }
      }
      break;
    case ConfigureNotify:
      if (event.xconfigure.event == root) {
        const auto& c = event.xconfigure;
        if (Level* level = find(c.window)) {
          const PixelRect rect{c.x, c.y, c.width + 2 * c.border_width, c.height + 2 * c.border_width};
          // A move keeps the window's storage and its pixmap; only a changed outer size replaces
          // them.
          if (rect.width != level->rect.width || rect.height != level->rect.height) drop_pixmap(*level);
          level->rect = rect;
          restack(c.window, c.above);
        }
      }
      break;
    case ReparentNotify:
      if (event.xreparent.event == root) {
        if (event.xreparent.parent == root) {
          // A window returning to the root lands on top of its siblings, so it joins at the end of
          // the list; one that moves under another parent leaves it.
          if (!find(event.xreparent.window)) {
            Level level;
            level.window = event.xreparent.window;
            refresh(level);
            levels_.push_back(level);
          }
        } else {
          remove(event.xreparent.window);
        }
        excluded_dirty_ = true;
      }
      break;
    case CirculateNotify:
      if (event.xcirculate.event == root) {
        auto it = std::find_if(levels_.begin(), levels_.end(),
                               [&](const Level& l) { return l.window == event.xcirculate.window; });
        if (it != levels_.end()) {
          Level moved = *it;
          levels_.erase(it);
          // The end of levels_ is the top of the stack, its beginning the bottom.
          if (event.xcirculate.place == PlaceOnTop) levels_.push_back(moved);
          else levels_.insert(levels_.begin(), moved);
        }
      }
      break;
    default:
      break;
  }
}

// Checks the window itself, then goes down `depth` levels and stops at the first match. With depth
// 2 it reaches grandchildren; with 0 it reads only the window's own property. A window that
// vanishes meanwhile counts as not owned.
bool OwnWindowRepaint::holds_own_window(::Window window, int depth) {
  const auto pid = x11::window_cardinal(display_, window, "_NET_WM_PID");
  bool own = pid && static_cast<pid_t>(*pid) == getpid();
  if (own || depth == 0) return own;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(display_, window, &root, &parent, &children, &n)) return false;
  for (unsigned int i = 0; i < n && !own; ++i) own = holds_own_window(children[i], depth - 1);
  if (children) XFree(children);
  return own;
}

void OwnWindowRepaint::resolve_excluded() {
  excluded_dirty_ = false;
  // A window manager's frame holds its client one or two levels down.
  for (Level& level : levels_) {
    // The ownership search costs several round trips per window, so it runs once per mapping;
    // MapNotify clears owner_checked to have it repeated.
    if (later_own_ && level.mapped && !level.input_only && !level.owner_checked) {
      level.owner_checked = true;
      level.owned = holds_own_window(level.window, 2);
    }
    // Starts afresh from `owned`, dropping marks set earlier for clients_, as a client may since
    // have moved to another frame. The loop below sets those marks again.
    level.excluded = level.owned;
  }
  const ::Window root = connection_.root();
  for (::Window client : clients_) {
    // The root's child holding the client: the client itself, or the frame a window manager put it in.
    ::Window window = client;
    // For a client C in a frame F, the first pass finds parent F and climbs to it; the second
    // finds the root and stops with F. The bound of 16 ends the climb in any case; an ancestor
    // that is not in levels_ then marks nothing.
    for (int guard = 0; guard < 16 && window; ++guard) {
      ::Window found_root = 0, parent = 0, *children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(display_, window, &found_root, &parent, &children, &count)) {
        window = 0;
        break;
      }
      if (children) XFree(children);
      if (parent == root) break;
      window = parent;
    }
    if (Level* level = window ? find(window) : nullptr) level->excluded = true;
  }
  connection_.take_error();  // a client gone meanwhile is simply not found
}

// `part` is in root pixels and `dst` points at its first pixel in the frame. Returns false when
// the window's pixels could not be read.
bool OwnWindowRepaint::paint(Level& level, PixelRect part, std::uint8_t* dst, int stride) {
  if (!level.pixmap) {
    level.pixmap = XCompositeNameWindowPixmap(display_, level.window);
    if (connection_.take_error()) {
      level.pixmap = 0;
      return false;
    }
  }
  // Root pixels become pixmap pixels by taking off the window's outer corner: a part at 120,80 of
  // a window at 100,50 is read from 20,30.
  std::unique_ptr<XImage, ImageFree> pixels(XGetImage(display_, level.pixmap, part.x - level.rect.x,
                                                      part.y - level.rect.y, static_cast<unsigned>(part.width),
                                                      static_cast<unsigned>(part.height), AllPlanes, ZPixmap));
  // take_error stands first so that the error is collected even when no image came back.
  if (connection_.take_error() || !pixels) {
    drop_pixmap(level);  // renamed at the next frame (a resize not yet seen)
    return false;
  }
  // The visual is null as long as refresh has not succeeded for this window; the default visual
  // then stands in.
  copy_image_pixels(pixels.get(), level.visual ? level.visual : DefaultVisual(display_, DefaultScreen(display_)), 0,
                    0, part.width, part.height, dst, stride);
  return true;
}

void OwnWindowRepaint::repaint(PixelRect area, std::uint8_t* pixels, int stride) {
  if (!active_) return;
  // Settling exclusion asks the server, so it waits for a change that can affect it; a plain move,
  // resize or unmap does not set the flag.
  if (excluded_dirty_) resolve_excluded();
  std::vector<TopLevelView> views;
  views.reserve(levels_.size());
  // One view per entry, in the same order, so that the plan's index k can address levels_
  // directly. Input-only windows have no pixels and count as unmapped.
  for (const Level& level : levels_) views.push_back({level.rect, level.mapped && !level.input_only, level.excluded});
  const auto plan = plan_repaint(area, views);
  if (plan.empty()) return;
  apply_repaint(plan, area, pixels, stride, [&](std::size_t k, PixelRect part, std::uint8_t* dst, int dst_stride) {
    return paint(levels_[k], part, dst, dst_stride);
  });
}

}  // namespace fw::native
