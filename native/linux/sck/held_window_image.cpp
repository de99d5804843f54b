#include "sck/held_window_image.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <chrono>
#include <utility>

extern "C" {
#include <libswscale/swscale.h>
}

#include "displays/x11_connection.h"
#include "sck/window_stream.h"

namespace fw::native {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kQuiet = std::chrono::milliseconds(100);  // no damage for this long: the repaint is done
constexpr auto kRepaintLimit = std::chrono::milliseconds(1000);

}  // namespace

// Everything below is used under the owner's mutex only.
struct HeldWindowImage::State {
  explicit State(x11::Connection c) : connection(std::move(c)), dpy(connection.get()) {}
  ~State() {
    if (damage != 0 && !gone) XDamageDestroy(dpy, damage);
    if (painted != 0) XFixesDestroyRegion(dpy, painted);
    if (parts != 0) XFixesDestroyRegion(dpy, parts);
    if (redirected && !gone) XCompositeUnredirectWindow(dpy, window, CompositeRedirectAutomatic);
    connection.take_error();
    sws_freeContext(scaler);
  }

  x11::Connection connection;
  ::Display* dpy;
  Window window = 0;
  int damage_event = 0;
  Damage damage = 0;
  bool redirected = false;
  XserverRegion painted = 0;  // what has been painted since the redirect, the last map or resize
  XserverRegion parts = 0;    // scratch
  int width = 0, height = 0;  // the window size `painted` refers to
  bool covered = false;       // `painted` holds the whole window
  bool exposed = false;       // the client was asked to repaint all of the current pixmap
  bool settled = false;       // covered, and then quiet once (or covered when the wait ended)
  bool gone = false;
  Clock::time_point last_damage{};
  SwsContext* scaler = nullptr;

  // The window's pixmap is new (mapped, resized): nothing of it is painted yet.
  void restart(int w, int h) {
    XFixesSetRegion(dpy, painted, nullptr, 0);
    width = w;
    height = h;
    covered = false;
    settled = false;
    exposed = false;
  }

  // Takes the pending events; answers whether damage came.
  bool take_events() {
    bool damaged = false;
    while (XPending(dpy) > 0) {
      XEvent event;
      XNextEvent(dpy, &event);
      if (event.type == damage_event + XDamageNotify) {
        XDamageSubtract(dpy, damage, None, parts);
        XFixesUnionRegion(dpy, painted, painted, parts);
        damaged = true;
      } else if (event.type == MapNotify || event.type == UnmapNotify) {
        restart(width, height);
      } else if (event.type == ConfigureNotify &&
                 (event.xconfigure.width != width || event.xconfigure.height != height)) {
        restart(event.xconfigure.width, event.xconfigure.height);
      } else if (event.type == DestroyNotify) {
        gone = true;
      }
    }
    if (damaged) last_damage = Clock::now();
    if (damaged && !covered) {
      XRectangle whole{0, 0, static_cast<unsigned short>(width), static_cast<unsigned short>(height)};
      const XserverRegion missing = XFixesCreateRegion(dpy, &whole, 1);
      XFixesSubtractRegion(dpy, missing, missing, painted);
      int count = 0;
      XRectangle* rest = XFixesFetchRegion(dpy, missing, &count);
      if (rest != nullptr) XFree(rest);
      XFixesDestroyRegion(dpy, missing);
      covered = count == 0;
    }
    return damaged;
  }

  // Asks the client to repaint all of the window and forgets what was painted before: a fresh
  // pixmap holds what the server copied from the screen, which may be stale, another window's or
  // the background the client drew before its content came.
  void expose_all() {
    XSync(dpy, False);  // damage of the redirect, map or resize is in the queue now
    take_events();
    XFixesSetRegion(dpy, painted, nullptr, 0);
    covered = false;
    exposed = true;
    clear_with_inferiors(window);
    XSync(dpy, False);
    connection.take_error();  // input-only or vanished children refuse the clear: nothing to paint there
  }

  // Exposes `w` and the windows inside it: the server paints their backgrounds, the clients the rest.
  void clear_with_inferiors(Window w) {
    XClearArea(dpy, w, 0, 0, 0, 0, True);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) clear_with_inferiors(children[i]);
    if (children) XFree(children);
  }

  // Waits until the client's repaint after `expose_all` has covered the window and then 100 ms have
  // passed without damage (see `shot`). Answers `settled`.
  bool settle() {
    take_events();
    if (!exposed) expose_all();
    const auto deadline = Clock::now() + kRepaintLimit;
    for (;;) {
      take_events();
      if (gone) return false;
      if (!exposed) expose_all();  // mapped again or resized meanwhile
      const auto now = Clock::now();
      if ((covered && now - last_damage >= kQuiet) || now >= deadline) return settled = covered;
      pollfd wait{ConnectionNumber(dpy), POLLIN, 0};
      ::poll(&wait, 1, 10);
    }
  }
};

HeldWindowImage::HeldWindowImage(std::unique_ptr<State> state) : state_(std::move(state)) {}

HeldWindowImage::~HeldWindowImage() = default;

std::unique_ptr<HeldWindowImage> HeldWindowImage::hold(uint32_t window) {
  auto connection = x11::Connection::open();
  if (!connection) return nullptr;
  auto state = std::make_unique<State>(std::move(*connection));
  ::Display* dpy = state->dpy;
  int event_base = 0, error_base = 0;
  if (!XCompositeQueryExtension(dpy, &event_base, &error_base) ||
      !XDamageQueryExtension(dpy, &state->damage_event, &error_base) ||
      !XFixesQueryExtension(dpy, &event_base, &error_base))
    return nullptr;
  state->window = window;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(dpy, window, &attributes) || state->connection.take_error()) return nullptr;
  // Redirected already (a stream, a compositing manager): its pixmap holds all of it.
  const Pixmap existing = XCompositeNameWindowPixmap(dpy, window);
  const bool in_place = !state->connection.take_error();
  if (in_place) XFreePixmap(dpy, existing);
  XSelectInput(dpy, window, StructureNotifyMask);
  // Damage first, so that no paint after the redirect is missed.
  state->damage = XDamageCreate(dpy, window, XDamageReportNonEmpty);
  state->painted = XFixesCreateRegion(dpy, nullptr, 0);
  state->parts = XFixesCreateRegion(dpy, nullptr, 0);
  XCompositeRedirectWindow(dpy, window, CompositeRedirectAutomatic);
  state->redirected = true;
  if (state->connection.take_error()) {
    state->gone = true;  // nothing more to undo on a window that cannot be redirected
    return nullptr;
  }
  state->width = attributes.width;
  state->height = attributes.height;
  state->covered = state->settled = state->exposed = in_place;
  return std::unique_ptr<HeldWindowImage>(new HeldWindowImage(std::move(state)));
}

bool HeldWindowImage::gone() {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return false;  // a shot is running: not gone as far as the caller can tell
  state_->take_events();
  return state_->gone;
}

SampleRef HeldWindowImage::shot(int width, int height) {
  std::lock_guard lock(mutex_);
  State& s = *state_;
  ::Display* dpy = s.dpy;
  s.take_events();
  XWindowAttributes attributes{};
  if (s.gone || !XGetWindowAttributes(dpy, s.window, &attributes) || s.connection.take_error()) {
    s.gone = true;
    return {};
  }
  if (attributes.map_state != IsViewable || attributes.width <= 0 || attributes.height <= 0) return {};
  if (attributes.width != s.width || attributes.height != s.height) s.restart(attributes.width, attributes.height);
  if (!s.settled && !s.settle()) return {};
  const Pixmap pixmap = XCompositeNameWindowPixmap(dpy, s.window);
  if (s.connection.take_error()) return {};
  XImage* image = XGetImage(dpy, pixmap, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  SampleRef frame;
  if (image && !s.connection.take_error() && image->bits_per_pixel == 32)
    frame = scale_into(reinterpret_cast<uint8_t*>(image->data), image->width, image->height, image->bytes_per_line,
                       width, height, &s.scaler);
  if (image) XDestroyImage(image);
  XFreePixmap(dpy, pixmap);
  s.connection.take_error();
  return frame;
}

}  // namespace fw::native
