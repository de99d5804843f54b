/*
 * Captures one X11 window on a thread of its own and delivers frames, or a status without a frame,
 * to a FrameGrabber. WindowStream::start launches the thread, waits for its setup result and
 * returns a handle whose destructor asks the thread to stop. The loop turns X events into flags,
 * and each tick turns the flags into a delivery; pixels are read only after damage. The loop has
 * its own X connection, used by the capture thread alone, and checks for errors through
 * take_error. Handle and thread have only the Shared block in common, which lives until both let
 * go.
 */
#include "sck/window_stream.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include <fmt/format.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "displays/x11_connection.h"

namespace fw::native {

// Owned jointly by the WindowStream and its thread, so the eventfd stays open while either may use
// it, even when the destructor has given up waiting for the thread.
struct WindowStream::Shared {
  std::atomic<bool> stop{false};
  int wake_fd = -1;
  uint32_t window = 0;
  std::promise<void> exited;
  ~Shared() {
    if (wake_fd >= 0) ::close(wake_fd);
  }
};

namespace {
// The fourth byte of a BGRA pixel is its alpha. In a depth-24 window that byte is mere padding
// with no reliable value, so it is set to 255.
void force_opaque(uint8_t* pixels, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = 255;
}
}  // namespace

// Copies when the sizes match and otherwise stretches to w × h, without keeping the aspect ratio.
// The caller keeps *scaler between calls and frees it in the end; without a pool each call makes a
// new frame.
SampleRef scale_into(const uint8_t* src, int src_w, int src_h, int src_stride, int w, int h, SwsContext** scaler,
                     SamplePool* pool) {
  auto out = pool ? pool->acquire(w, h) : SampleRef::allocate(w, h);
  if (!out) return {};
  if (src_w == w && src_h == h) {
    // Goes row by row because the two strides may differ even when the sizes are equal.
    for (int row = 0; row < h; ++row)
      std::memcpy(out->pixels.get() + int64_t{row} * out->stride, src + int64_t{row} * src_stride, std::size_t(w) * 4);
  } else {
    *scaler = sws_getCachedContext(*scaler, src_w, src_h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                   nullptr, nullptr, nullptr);
    // sws_getCachedContext returns the same context while the sizes stay the same and otherwise
    // frees it and makes another. The result is therefore stored even when null, so that no freed
    // context stays in *scaler.
    if (!*scaler) return {};
    const uint8_t* planes[4] = {src, nullptr, nullptr, nullptr};
    const int strides[4] = {src_stride, 0, 0, 0};
    uint8_t* dst[4] = {out->pixels.get(), nullptr, nullptr, nullptr};
    const int dst_strides[4] = {out->stride, 0, 0, 0};
    sws_scale(*scaler, planes, strides, 0, src_h, dst, dst_strides);
  }
  force_opaque(out->pixels.get(), std::size_t(w) * h);
  return out;
}

namespace {

using Clock = std::chrono::steady_clock;

// In the X protocol 3 is BadWindow and 9 is BadDrawable. The space at the end of each prefix keeps
// a code such as 30 from matching as 3.
bool is_bad_window(const std::optional<std::string>& error) {
  return error && (error->rfind("X error 3 ", 0) == 0 || error->rfind("X error 9 ", 0) == 0);
}

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The display rectangles (RandR monitors; the root window without any) and the primary's index.
std::vector<std::pair<unsigned long, Rect>> list_monitors(::Display* dpy, int* primary) {
  std::vector<std::pair<unsigned long, Rect>> out;
  *primary = 0;
  int count = 0;
  if (XRRMonitorInfo* monitors = XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &count)) {
    for (int i = 0; i < count; ++i) {
      const auto& m = monitors[i];
      if (m.primary) *primary = i;
      out.push_back({m.noutput > 0 ? m.outputs[0] : static_cast<unsigned long>(i),
                     Rect{m.x, m.y, m.width, m.height}});
    }
    XRRFreeMonitors(monitors);
  }
  // Ensures that the list has at least one entry, so the default primary index 0 is valid.
  if (out.empty())
    out.push_back({0, Rect{0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))}});
  return out;
}

int64_t intersection_area(const Rect& a, const Rect& b) {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  // Sizes of 100 × 50 at (0,0) and 120 × 50 at (80,0) share 20 × 50 = 1000, and rectangles that
  // only touch share 0. Both axes are tested, since two negative differences would multiply to a
  // positive area.
  return x1 > x0 && y1 > y0 ? int64_t{x1 - x0} * (y1 - y0) : 0;
}

// Built, used and destroyed on the capture thread. run() needs a successful setup(); the
// destructor also copes with a setup that stopped halfway, because it tests each handle before
// releasing it.
class CaptureLoop {
 public:
  CaptureLoop(x11::Connection connection, WindowStreamOptions options, std::shared_ptr<FrameGrabber> grabber,
              std::shared_ptr<WindowStream::Shared> shared)
      : conn_(std::move(connection)), dpy_(conn_.get()), options_(options), grabber_(std::move(grabber)),
        shared_(std::move(shared)) {}

  ~CaptureLoop() {
    release_image();
    if (pixmap_) XFreePixmap(dpy_, pixmap_);
    if (damage_) XDamageDestroy(dpy_, damage_);
    if (redirected_) XCompositeUnredirectWindow(dpy_, window_, CompositeRedirectAutomatic);
    // Collects the errors the calls above raise when the window has already been destroyed.
    conn_.take_error();
    sws_freeContext(scaler_);
  }

  // Everything before the first tick; an error text (already logged) on failure.
  std::optional<std::string> setup() {
    window_ = options_.window;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XCompositeQueryExtension(dpy_, &event_base, &error_base) ||
        !XDamageQueryExtension(dpy_, &damage_event_, &error_base))
      return fail("[SCK-stream] Setup failed");
    use_shm_ = XShmQueryExtension(dpy_);
    (void)major, (void)minor;
    XWindowAttributes attributes{};
    const bool found = XGetWindowAttributes(dpy_, window_, &attributes) != 0;
    if (!found || conn_.take_error()) {
      unsigned long count = 0;
      Window root_return, parent;
      Window* children = nullptr;
      unsigned int n = 0;
      if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &root_return, &parent, &children, &n)) {
        count = n;
        if (children) XFree(children);
      }
      fmt::print(stderr, "[SCK-stream] Could not find render window (ID={}) among {} shareable windows\n", window_,
                 count);
      return fail("[SCK-stream] Setup failed");
    }
    visual_ = attributes.visual;
    depth_ = attributes.depth;
    win_w_ = attributes.width;
    win_h_ = attributes.height;
    mapped_ = attributes.map_state == IsViewable;
    if (options_.display_bound && !choose_display()) return fail("[SCK-stream] Setup failed");
    XSelectInput(dpy_, window_, StructureNotifyMask | PropertyChangeMask);
    // Automatic redirection gives the window an offscreen pixmap while the server still draws it
    // on the screen, so its contents can be read even where other windows cover it.
    XCompositeRedirectWindow(dpy_, window_, CompositeRedirectAutomatic);
    redirected_ = true;
    // In this mode an event comes only when the damage region turns from empty to non-empty, so
    // handle_events has to empty the region before another can arrive.
    damage_ = XDamageCreate(dpy_, window_, XDamageReportNonEmpty);
    wm_state_atom_ = XInternAtom(dpy_, "WM_STATE", False);
    iconic_ = read_iconic();
    // X errors arrive later than the requests that cause them, so this one check covers the
    // redirect, the damage object and the property read.
    if (auto error = conn_.take_error()) {
      fmt::print(stderr, "[SCK-stream] Start capture failed: {}\n", *error);
      return std::string("start");
    }
    // A mapped window counts as damaged from the start, so the first tick reads it even if nothing
    // is being drawn. An unmapped one is marked by its MapNotify.
    damaged_ = mapped_;
    return std::nullopt;
  }

  void run() {
    // About 60 ticks a second when display-bound and about 120 otherwise.
    const auto interval = options_.display_bound ? std::chrono::microseconds(16667) : std::chrono::microseconds(8333);
    auto next_tick = Clock::now();
    // The second descriptor lets the destructor interrupt the poll. It is not read back, since the
    // loop ends at its stop test after that.
    pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {shared_->wake_fd, POLLIN, 0}};
    while (!shared_->stop.load()) {
      handle_events();
      const auto now = Clock::now();
      if (now >= next_tick) {
        // Once `stopped` has been delivered the ticks deliver nothing more, but the thread runs on
        // until it is told to stop.
        if (!stopped_delivered_) tick();
        // Missed ticks are dropped, not made up for: with a tick due at 100 ms, an interval of 8.3
        // and the time now 130, the next is due at max(108.3, 130) = 130.
        next_tick = std::max(next_tick + interval, now);
      }
      // Xlib may have moved events from the socket into its own queue, where poll would not notice
      // them.
      if (XPending(dpy_)) continue;
      // The cast rounds down: 8.3 ms left polls for 8, and less than 1 ms polls for 0, so the loop
      // spins briefly instead of ticking late.
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_tick - Clock::now()).count();
      ::poll(fds, 2, static_cast<int>(std::clamp<long long>(wait, 0, 100)) + (wait > 0 ? 0 : 0));
    }
  }

 private:
  std::optional<std::string> fail(const char* line) {
    fmt::print(stderr, "{}\n", line);
    return std::string(line);
  }

  // Picks the monitor that shares the largest area with the window, or the primary when none does.
  // A window without a size is a failure.
  bool choose_display() {
    int primary = 0;
    const auto monitors = list_monitors(dpy_, &primary);
    Window child;
    int wx = 0, wy = 0;
    // Asks for the position on the root window, because a window manager may have put the window
    // inside a frame, and its own x and y would then be relative to that frame.
    XTranslateCoordinates(dpy_, window_, DefaultRootWindow(dpy_), 0, 0, &wx, &wy, &child);
    const Rect window_rect{wx, wy, win_w_, win_h_};
    int best = -1;
    int64_t best_area = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
      const auto& [id, r] = monitors[i];
      fmt::print(stderr,
                 "[SCK-stream] Candidate display ID={} frame=({},{},{},{}) for window frame=({},{},{},{})\n", id,
                 r.x, r.y, r.width, r.height, wx, wy, win_w_, win_h_);
      const auto area = intersection_area(r, window_rect);
      // Strictly greater, so of two monitors with equal shares the first one listed wins.
      if (area > best_area) best_area = area, best = static_cast<int>(i);
    }
    if (best < 0) best = primary;
    if (monitors.empty()) {
      fmt::print(stderr, "[SCK-stream] Could not resolve an intersecting display for render window ID={}\n", window_);
      return false;
    }
    display_ = monitors[static_cast<std::size_t>(best)].second;
    return win_w_ > 0 && win_h_ > 0;
  }

  // Xlib returns format-32 properties as an array of long, which is 8 bytes wide on 64-bit Linux,
  // hence the cast. A window without the property counts as not iconic.
  bool read_iconic() {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool iconic = false;
    if (XGetWindowProperty(dpy_, window_, wm_state_atom_, 0, 2, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count >= 1)
      iconic = reinterpret_cast<long*>(data)[0] == IconicState;
    if (data) XFree(data);
    return iconic;
  }

  void handle_events() {
    while (XPending(dpy_)) {
      XEvent event;
      XNextEvent(dpy_, &event);
      if (event.type == damage_event_ + XDamageNotify) {
        // Empties the damage region so that the next drawing is reported again. This happens
        // before the tick reads the pixels, so drawing during the read raises a new event and is
        // not missed.
        XDamageSubtract(dpy_, damage_, None, None);
        damaged_ = true;
      } else if (event.type == ConfigureNotify && event.xconfigure.window == window_) {
        // A plain move sends this event too, but needs neither a new pixmap nor a new read.
        if (event.xconfigure.width != win_w_ || event.xconfigure.height != win_h_) {
          win_w_ = event.xconfigure.width;
          win_h_ = event.xconfigure.height;
          // A named pixmap keeps its old size and contents after a resize. With the handle at 0,
          // capture() names the current one.
          drop_pixmap();
          damaged_ = true;
        }
      } else if (event.type == MapNotify && event.xmap.window == window_) {
        mapped_ = true;
        drop_pixmap();
        damaged_ = true;
      } else if (event.type == UnmapNotify && event.xunmap.window == window_) {
        mapped_ = false;
        drop_pixmap();
      } else if (event.type == DestroyNotify && event.xdestroywindow.window == window_) {
        gone_ = true;
      } else if (event.type == PropertyNotify && event.xproperty.atom == wm_state_atom_) {
        iconic_ = read_iconic();
      }
    }
  }

  // Delivers at most one status, and the first that applies wins: gone, iconic, unmapped, new
  // frame, idle. An iconic window is usually unmapped as well, so this order makes it suspended
  // and not blank.
  void tick() {
    if (!gone_ && is_bad_window(conn_.take_error())) gone_ = true;
    if (gone_) {
      grabber_->deliver(FrameStatus::stopped, {});
      stopped_delivered_ = true;
      return;
    }
    if (iconic_) return grabber_->deliver(FrameStatus::suspended, {});
    if (!mapped_) return grabber_->deliver(FrameStatus::blank, {});
    if (damaged_) {
      damaged_ = false;
      if (auto frame = capture()) return grabber_->deliver(FrameStatus::complete, std::move(frame));
      if (is_bad_window(conn_.take_error())) return;  // stopped at the next tick
    }
    grabber_->deliver(FrameStatus::idle, {});
  }

  void drop_pixmap() {
    if (pixmap_) XFreePixmap(dpy_, pixmap_);
    pixmap_ = 0;
  }

  void release_image() {
    if (image_) {
      // The server detaches before the local mapping goes, and shm_ is cleared last because both
      // steps still need it.
      if (attached_) XShmDetach(dpy_, &shm_);
      conn_.take_error();
      image_->data = nullptr;  // the segment is not XDestroyImage's to free
      XDestroyImage(image_);
      if (shm_.shmaddr) shmdt(shm_.shmaddr);
      image_ = nullptr;
      shm_ = {};
      attached_ = false;
    }
  }

  // Without shared memory with the server (no MIT-SHM, a remote or namespaced server, no segments
  // left) frames are read with XGetImage from then on.
  bool fall_back_to_get_image(const char* why) {
    // Several stages of ensure_image lead here, so each part is released only if it was made.
    if (image_) {
      image_->data = nullptr;
      XDestroyImage(image_);
    }
    if (shm_.shmaddr) shmdt(shm_.shmaddr);
    image_ = nullptr;
    shm_ = {};
    use_shm_ = false;
    fmt::print(stderr, "[SCK-stream] Shared memory unavailable ({}); reading window {} with XGetImage\n", why, window_);
    // True because capture() can go on: with use_shm_ false it takes the XGetImage path.
    return true;
  }

  bool ensure_image() {
    if (image_ && image_->width == win_w_ && image_->height == win_h_) return true;
    release_image();
    if (!use_shm_) return true;
    image_ = XShmCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &shm_,
                             static_cast<unsigned>(win_w_), static_cast<unsigned>(win_h_));
    if (!image_) return fall_back_to_get_image("no shared image");
    // Sized from the image's own row length, which may include padding. A 1920 × 1080 window at 32
    // bits per pixel needs 7680 × 1080 = 8294400 bytes.
    shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
    if (shm_.shmid < 0) return fall_back_to_get_image("shmget failed");
    void* address = shmat(shm_.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      // Nothing is attached at this point, so the segment would outlast the process if it were not
      // removed here.
      shmctl(shm_.shmid, IPC_RMID, nullptr);
      return fall_back_to_get_image("shmat failed");
    }
    shm_.shmaddr = image_->data = static_cast<char*>(address);
    shm_.readOnly = False;
    XShmAttach(dpy_, &shm_);
    attached_ = !conn_.take_error();  // waits for the server's answer
    shmctl(shm_.shmid, IPC_RMID, nullptr);  // freed once both sides have let go
    if (!attached_) return fall_back_to_get_image("the server cannot attach the segment");
    return true;
  }

  // Creates the pixmap and the image only when they are needed, reads the window and converts the
  // result. A failure gives an empty ref, so tick() has no complete frame to deliver.
  SampleRef capture() {
    if (win_w_ <= 0 || win_h_ <= 0) return {};
    if (!pixmap_) {
      // Fails while the window is not viewable. The id then goes back to 0, so the next capture
      // tries again.
      pixmap_ = XCompositeNameWindowPixmap(dpy_, window_);
      if (conn_.take_error()) {
        pixmap_ = 0;
        return {};
      }
    }
    if (!ensure_image()) return {};
    XImage* read = nullptr;
    XImage* owned = nullptr;
    if (use_shm_ && image_) {
      if (!XShmGetImage(dpy_, pixmap_, image_, 0, 0, AllPlanes)) return {};
      read = image_;
    } else {
      owned = XGetImage(dpy_, pixmap_, 0, 0, static_cast<unsigned>(win_w_), static_cast<unsigned>(win_h_), AllPlanes, ZPixmap);
      read = owned;
    }
    // The copies below take 4 bytes per pixel for granted, so images of another depth layout are
    // refused.
    if (conn_.take_error() || !read || read->bits_per_pixel != 32) {
      if (owned) XDestroyImage(owned);
      return {};
    }
    // Both paths copy the pixels out, so the next read may overwrite the shared image and `owned`
    // can be destroyed right away.
    SampleRef frame = options_.display_bound ? place_on_display(*read) : scale_into(reinterpret_cast<uint8_t*>(read->data), read->width, read->height, read->bytes_per_line, options_.width, options_.height, &scaler_, &pool_);
    if (owned) XDestroyImage(owned);
    return frame;
  }

  // The window's pixels at its display-relative rectangle, clipped to the display, unscaled.
  SampleRef place_on_display(const XImage& image) {
    auto out = SampleRef::allocate(options_.width, options_.height);
    if (!out) return {};
    // The window may cover only part of the frame, whose memory starts out uninitialised. What
    // stays zero becomes opaque black through force_opaque.
    std::memset(out->pixels.get(), 0, std::size_t(out->stride) * out->height);
    Window child;
    int wx = 0, wy = 0;
    XTranslateCoordinates(dpy_, window_, DefaultRootWindow(dpy_), 0, 0, &wx, &wy, &child);
    const int sx = wx - display_.x, sy = wy - display_.y;  // source rectangle origin on the display
    // For a window 30 pixels left of a 1920 wide display, sx is -30, so x0 = 30. With window and
    // output 800 wide, x1 = min(800, 800, 1950) = 800 and 770 columns are copied. Source and
    // destination use the same offsets, so nothing shifts.
    const int x0 = std::max(0, -sx), y0 = std::max(0, -sy);
    const int x1 = std::min({options_.width, image.width, display_.width - sx});
    const int y1 = std::min({options_.height, image.height, display_.height - sy});
    // With the window fully off to one side x1 is not above x0; the test keeps that difference
    // from becoming a huge size.
    for (int y = y0; y < y1 && x1 > x0; ++y)
      std::memcpy(out->pixels.get() + int64_t{y} * out->stride + x0 * 4,
                  image.data + int64_t{y} * image.bytes_per_line + x0 * 4, std::size_t(x1 - x0) * 4);
    force_opaque(out->pixels.get(), std::size_t(out->width) * out->height);
    return out;
  }

  // Has to stay ahead of dpy_, which is initialised from it. Being first, it is also destroyed
  // last.
  x11::Connection conn_;
  ::Display* dpy_;
  WindowStreamOptions options_;
  std::shared_ptr<FrameGrabber> grabber_;
  std::shared_ptr<WindowStream::Shared> shared_;
  Window window_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 24;
  int win_w_ = 0, win_h_ = 0;
  int damage_event_ = 0;
  Damage damage_ = 0;
  Pixmap pixmap_ = 0;
  Atom wm_state_atom_ = None;
  bool redirected_ = false, use_shm_ = false, attached_ = false;
  // Touched only by the capture thread, so plain bools are enough.
  bool mapped_ = false, iconic_ = false, gone_ = false, damaged_ = false, stopped_delivered_ = false;
  Rect display_;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
  SwsContext* scaler_ = nullptr;
  // A window's frames: the latest, one being read, one being filled.
  SamplePool pool_{3};
};

}  // namespace

std::expected<std::unique_ptr<WindowStream>, std::string> WindowStream::start(const WindowStreamOptions& options,
                                                                              std::shared_ptr<FrameGrabber> grabber) {
  auto shared = std::make_shared<Shared>();
  // If this fails the descriptor is -1: poll ignores it, the destructor skips its write, and the
  // loop still notices `stop` within its poll limit of 100 ms.
  shared->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  shared->window = options.window;
  auto setup = std::make_shared<std::promise<std::optional<std::string>>>();
  auto setup_done = setup->get_future();
  // Captures by value, because after a setup timeout the thread outlives this call and still needs
  // the promise and the Shared block.
  std::thread([options, grabber, shared, setup] {
    {
      auto connection = x11::Connection::open();
      if (!connection) {
        fmt::print(stderr, "[SCK-stream] Failed to get shareable content: {}\n", connection.error());
        setup->set_value(connection.error());
      } else {
        CaptureLoop loop(std::move(*connection), options, grabber, shared);
        auto error = loop.setup();
        const bool ok = !error;
        // Sent before the loop runs, since start() is waiting for it.
        setup->set_value(std::move(error));
        if (ok) loop.run();
      }
    }
    // Comes after the inner block, so the loop and its connection are already destroyed when the
    // destructor's wait ends.
    shared->exited.set_value();
  }).detach();
  if (setup_done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    fmt::print(stderr, "[SCK-stream] Setup failed\n");
    // Its destructor sets `stop` and waits up to 2 seconds more, so a caller can be held for about
    // 5 + 2 = 7 seconds. A setup that still succeeds later leaves run() at its first stop test.
    WindowStream abandoned(shared);
    return std::unexpected(std::string("setup timed out"));
  }
  if (auto error = setup_done.get()) {
    WindowStream failed(shared);
    return std::unexpected(*error);
  }
  return std::unique_ptr<WindowStream>(new WindowStream(std::move(shared)));
}

WindowStream::~WindowStream() {
  // Set before the write, so that the loop finds the flag when it wakes. If the wait below runs
  // out, the thread keeps the Shared block and the grabber alive through its own pointers.
  shared_->stop = true;
  const uint64_t one = 1;
  if (shared_->wake_fd >= 0) (void)!::write(shared_->wake_fd, &one, sizeof one);
  // `exited` is set by the thread just before it ends; a thread stuck longer ends on its own.
  if (shared_->exited.get_future().wait_for(std::chrono::seconds(2)) != std::future_status::ready)
    fmt::print(stderr, "[SCK-stream] Stop timed out for window {}\n", shared_->window);
}

// Opens a connection of its own, so an error about an unknown window does not show up in a running
// stream. *count is the number of direct children of the root window and is filled in even when
// the window is not found.
bool window_exists(uint32_t window, unsigned long* count) {
  *count = 0;
  auto connection = x11::Connection::open();
  if (!connection) return false;
  ::Display* dpy = connection->get();
  Window root_return, parent;
  Window* children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root_return, &parent, &children, &n)) {
    *count = n;
    if (children) XFree(children);
  }
  XWindowAttributes attributes{};
  return window != 0 && XGetWindowAttributes(dpy, window, &attributes) && !connection->take_error();
}

}  // namespace fw::native
