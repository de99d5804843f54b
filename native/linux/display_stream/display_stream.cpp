// The X11 capture thread behind display_stream.h.
#include "display_stream.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <fmt/format.h>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cerrno>
#include <expected>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "display_stream/cursor_overlay.h"
#include "display_stream/grab_schedule.h"
#include "display_stream/own_windows.h"
#include "displays/display_list.h"
#include "displays/global_points.h"
#include "display_stream/unshared_leave_out.h"
#include "displays/x11_connection.h"
#include "sck/sample_buffer.h"
#include "screenshot/frame_grabber.h"
#include "screenshot/window_repaint.h"

namespace {

using fw::native::PixelRect;
using fw::native::SampleRef;
namespace x11 = fw::native::x11;

std::uint64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

void sleep_until_ns(std::uint64_t deadline) {
  timespec ts{static_cast<time_t>(deadline / 1'000'000'000u), static_cast<long>(deadline % 1'000'000'000u)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

// Time kept free before each grab's deadline when frames are warmed between grabs.
constexpr std::uint64_t kWarmMarginNs = 2'000'000;

bool intersects(const PixelRect& r, int x, int y, int w, int h) {
  return x < r.x + r.width && r.x < x + w && y < r.y + r.height && r.y < y + h;
}

// The shared-memory image that every grab of the thread lands in (plain GetImage without MIT-SHM).
class GrabImage {
 public:
  ~GrabImage() { release(); }
  std::optional<std::string> create(x11::Connection& connection, int width, int height) {
    ::Display* dpy = connection.get();
    const int screen = DefaultScreen(dpy);
    connection_ = &connection;
    if (!XShmQueryExtension(dpy)) return std::nullopt;
    image_ = XShmCreateImage(dpy, DefaultVisual(dpy, screen), static_cast<unsigned>(DefaultDepth(dpy, screen)), ZPixmap,
                             nullptr, &segment_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!image_) return std::nullopt;
    segment_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * image_->height,
                            IPC_CREAT | 0600);
    if (segment_.shmid < 0) return drop_shm();
    segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    if (segment_.shmaddr == reinterpret_cast<char*>(-1)) {
      shmctl(segment_.shmid, IPC_RMID, nullptr);
      segment_.shmaddr = image_->data = nullptr;
      return drop_shm();
    }
    segment_.readOnly = False;
    XShmAttach(dpy, &segment_);
    attached_ = !connection.take_error();
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    if (!attached_) return drop_shm();
    return std::nullopt;
  }

  // The grab of `area`, or the error.
  std::expected<XImage*, std::string> grab(const PixelRect& area) {
    ::Display* dpy = connection_->get();
    if (attached_) {
      const bool got = XShmGetImage(dpy, connection_->root(), image_, area.x, area.y, AllPlanes);
      auto error = connection_->take_error();
      if (!got || error) return std::unexpected("ShmGetImage failed" + (error ? ": " + *error : std::string()));
      return image_;
    }
    if (plain_) XDestroyImage(plain_);
    plain_ = XGetImage(dpy, connection_->root(), area.x, area.y, static_cast<unsigned>(area.width),
                       static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    auto error = connection_->take_error();
    if (!plain_ || error) {
      plain_ = nullptr;
      return std::unexpected("GetImage failed" + (error ? ": " + *error : std::string()));
    }
    return plain_;
  }

 private:
  std::optional<std::string> drop_shm() {
    if (image_) {
      if (segment_.shmaddr) shmdt(segment_.shmaddr);
      image_->data = nullptr;
      XDestroyImage(image_);
      image_ = nullptr;
    }
    segment_ = {};
    return std::nullopt;
  }
  void release() {
    if (plain_) XDestroyImage(plain_);
    plain_ = nullptr;
    if (image_ && attached_) {
      XShmDetach(connection_->get(), &segment_);
      connection_->take_error();
    }
    attached_ = false;
    drop_shm();
  }

  x11::Connection* connection_ = nullptr;
  XImage* image_ = nullptr;
  XImage* plain_ = nullptr;
  XShmSegmentInfo segment_{};
  bool attached_ = false;
};

}  // namespace

namespace {

void detach_pixels(std::uint8_t* pixels) { shmdt(pixels); }

// A frame whose pixels are a shared-memory segment attached to the capture thread's connection: the
// server writes each grab straight into the frame that then travels to the encoder.
struct ShmFrame {
  SampleRef frame;
  XImage* image = nullptr;  // describes the segment to XShmGetImage; its data is the frame's pixels
  XShmSegmentInfo segment{};
  int warm_rows = 0;  // rows the server has written into since the segment was attached
};

// The grabs' frames, reused once every consumer has let go of one (the pool's own reference is the
// last). The pool grows only while every frame is in use, up to the recording's video channel (8),
// the real-time writer's deepest queue (16), the encoder's held sample, the frame in the writer's
// hands, a preview frame and the grab being filled; beyond that (or without MIT-SHM) a grab is copied
// into a new frame outside the pool, so a grab never waits for a consumer. Capture thread only.
//
// The first touch of a new segment's pages, by the server (the grab) and by this process (the
// converter), faults in each page, which on some machines takes longer than a frame interval and
// holds up the grab (and every other client). So the pool keeps kSpare free frames warmed ahead of
// need: between grabs, a new segment is written and read strip by strip while the next deadline
// leaves time.
class ShmFramePool {
 public:
  static constexpr std::size_t kDepth = 8 + 16 + 4;
  static constexpr int kSpare = 2;
  static constexpr int kWarmRows = 64;  // rows of one warming strip
  explicit ShmFramePool(x11::Connection& connection) : connection_(connection) {}
  // The server lets go of every segment; a frame still held elsewhere keeps its memory until its
  // last reference goes.
  ~ShmFramePool() {
    for (auto& entry : frames_) {
      XShmDetach(connection_.get(), &entry->segment);
      entry->image->data = nullptr;
      XDestroyImage(entry->image);
    }
    if (!frames_.empty()) connection_.take_error();
  }
  ShmFramePool(const ShmFramePool&) = delete;
  ShmFramePool& operator=(const ShmFramePool&) = delete;

  // A pooled frame that nobody else holds (the warmest), or none. The grab then writes all of it.
  ShmFrame* take(int width, int height) {
    ShmFrame* best = nullptr;
    for (auto& entry : frames_)
      if (is_free(*entry) && (!best || entry->warm_rows > best->warm_rows)) best = entry.get();
    if (!best) best = add(width, height);
    if (best) best->warm_rows = height;
    return best;
  }

  // Warms a frame ahead of need while there is time before `until_ns` (monotonic): strips of a new
  // segment are grabbed from the rectangle's top rows, until kSpare free frames are warm.
  void warm_ahead(const PixelRect& rect, std::uint64_t until_ns, std::uint64_t (*now_ns)()) {
    int spare = 0;
    ShmFrame* cold = nullptr;
    for (auto& entry : frames_) {
      if (!is_free(*entry)) continue;
      if (entry->warm_rows >= rect.height)
        ++spare;
      else if (!cold)
        cold = entry.get();
    }
    if (spare >= kSpare) return;
    if (!cold && !(cold = add(rect.width, rect.height))) return;
    ::Display* dpy = connection_.get();
    char* const pixels = cold->image->data;
    const int height = cold->image->height;
    while (cold->warm_rows < height && now_ns() + kStripTimeNs < until_ns) {
      const int rows = std::min(kWarmRows, std::min(height - cold->warm_rows, rect.height));
      cold->image->data = pixels + static_cast<std::ptrdiff_t>(cold->warm_rows) * cold->image->bytes_per_line;
      cold->image->height = rows;
      const bool got = XShmGetImage(dpy, connection_.root(), cold->image, rect.x, rect.y, AllPlanes);
      cold->image->data = pixels;
      cold->image->height = height;
      if (!got || connection_.take_error()) return;  // the next grab says what is wrong
      // This process maps the pages too: reading one byte of each spares the converter the faults.
      const auto* strip = reinterpret_cast<const volatile char*>(pixels) +
                          static_cast<std::ptrdiff_t>(cold->warm_rows) * cold->image->bytes_per_line;
      for (std::ptrdiff_t at = 0; at < static_cast<std::ptrdiff_t>(rows) * cold->image->bytes_per_line; at += 4096)
        static_cast<void>(strip[at]);
      cold->warm_rows += rows;
    }
  }

 private:
  // A strip's time in the server at most, page faults included (with room to spare).
  static constexpr std::uint64_t kStripTimeNs = 4'000'000;

  static bool is_free(const ShmFrame& entry) { return entry.frame->references.load(std::memory_order_acquire) == 1; }

  // A new, cold frame in the pool, or none (the pool is full, or MIT-SHM cannot give more).
  ShmFrame* add(int width, int height) {
    if (unavailable_ || frames_.size() >= kDepth) return nullptr;
    auto entry = create(width, height);
    if (!entry) {
      unavailable_ = true;
      return nullptr;
    }
    frames_.push_back(std::move(entry));
    return frames_.back().get();
  }

  std::unique_ptr<ShmFrame> create(int width, int height) {
    ::Display* dpy = connection_.get();
    const int screen = DefaultScreen(dpy);
    if (!XShmQueryExtension(dpy)) return nullptr;
    auto entry = std::make_unique<ShmFrame>();
    entry->image = XShmCreateImage(dpy, DefaultVisual(dpy, screen), static_cast<unsigned>(DefaultDepth(dpy, screen)),
                                   ZPixmap, nullptr, &entry->segment, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height));
    if (!entry->image) return nullptr;
    const auto drop_image = [&] {
      entry->image->data = nullptr;
      XDestroyImage(entry->image);
      return nullptr;
    };
    if (entry->image->bits_per_pixel != 32) return drop_image();
    auto& segment = entry->segment;
    segment.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(entry->image->bytes_per_line) * height,
                           IPC_CREAT | 0600);
    if (segment.shmid < 0) return drop_image();
    segment.shmaddr = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    if (segment.shmaddr == reinterpret_cast<char*>(-1)) {
      shmctl(segment.shmid, IPC_RMID, nullptr);
      return drop_image();
    }
    segment.readOnly = False;
    XShmAttach(dpy, &segment);
    const bool attached = !connection_.take_error();
    shmctl(segment.shmid, IPC_RMID, nullptr);  // freed once the server and every frame have let go
    if (!attached) {
      shmdt(segment.shmaddr);
      return drop_image();
    }
    entry->image->data = segment.shmaddr;
    auto* sample = new (std::nothrow) FwSampleBuffer;
    if (!sample) {
      XShmDetach(dpy, &segment);
      connection_.take_error();
      shmdt(segment.shmaddr);
      return drop_image();
    }
    sample->width = width;
    sample->height = height;
    sample->stride = entry->image->bytes_per_line;
    sample->pixels = std::unique_ptr<std::uint8_t[], FwPixelRelease>(
        reinterpret_cast<std::uint8_t*>(segment.shmaddr), FwPixelRelease{&detach_pixels});
    entry->frame = SampleRef::adopt(sample);
    return entry;
  }

  x11::Connection& connection_;
  std::vector<std::unique_ptr<ShmFrame>> frames_;
  bool unavailable_ = false;  // MIT-SHM missing or out of segments: grabs are copied
};

// Copies the rows of a grab. The padding byte of each pixel is left as the server wrote it: frames
// go to the YUV converter, which ignores alpha.
void copy_rows(std::uint8_t* dst, int dst_stride, const char* src, int src_stride, const PixelRect& rect) {
  const std::size_t row_bytes = static_cast<std::size_t>(rect.width) * 4;
  for (int row = 0; row < rect.height; ++row)
    std::memcpy(dst + static_cast<std::ptrdiff_t>(row) * dst_stride, src + static_cast<std::ptrdiff_t>(row) * src_stride,
                row_bytes);
}

}  // namespace

namespace {

// Where the recorded rectangle lies: its display (by id) and its place relative to that display, or
// the whole display (which then is recorded whole at whatever size it takes).
struct Placement {
  std::uint32_t display_id = 0;
  int rel_x = 0, rel_y = 0;
  bool whole_display = false;
};

PixelRect display_rect(const FwDisplayRecord& d) {
  return {static_cast<int>(d.x), static_cast<int>(d.y), static_cast<int>(d.width), static_cast<int>(d.height)};
}

// The display holding the rectangle's centre, else the one it overlaps most, else the first.
const FwDisplayRecord* display_of(const std::vector<FwDisplayRecord>& displays, const PixelRect& rect) {
  const FwDisplayRecord* best = displays.empty() ? nullptr : &displays.front();
  long best_area = 0;
  const int cx = rect.x + rect.width / 2, cy = rect.y + rect.height / 2;
  for (const auto& d : displays) {
    const PixelRect r = display_rect(d);
    if (r.x <= cx && cx < r.x + r.width && r.y <= cy && cy < r.y + r.height) return &d;
    const PixelRect overlap = fw::native::intersect_rects(r, rect);
    if (long{overlap.width} * overlap.height > best_area) {
      best_area = long{overlap.width} * overlap.height;
      best = &d;
    }
  }
  return best;
}

// Grabs of another size than the take's frames, fitted into frames of the take's size (aspect kept,
// centred over black). Capture thread only.
class FrameFitter {
 public:
  FrameFitter(int width, int height) : width_(width), height_(height) {}
  ~FrameFitter() { sws_freeContext(scaler_); }
  FrameFitter(const FrameFitter&) = delete;
  FrameFitter& operator=(const FrameFitter&) = delete;

  SampleRef fit(const FwSampleBuffer& grab) {
    SampleRef out = take();
    if (!out) return {};
    const double scale = std::min(static_cast<double>(width_) / grab.width, static_cast<double>(height_) / grab.height);
    const int w = std::clamp(static_cast<int>(std::lround(grab.width * scale)), 1, width_);
    const int h = std::clamp(static_cast<int>(std::lround(grab.height * scale)), 1, height_);
    const int x = (width_ - w) / 2, y = (height_ - h) / 2;
    for (int row = 0; row < height_; ++row) {
      auto* line = reinterpret_cast<std::uint32_t*>(out->pixels.get() + static_cast<std::ptrdiff_t>(row) * out->stride);
      std::fill(line, line + width_, 0xff000000u);
    }
    scaler_ = sws_getCachedContext(scaler_, grab.width, grab.height, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_BGRA,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler_) return {};
    const std::uint8_t* src[4] = {grab.pixels.get(), nullptr, nullptr, nullptr};
    const int src_stride[4] = {grab.stride, 0, 0, 0};
    std::uint8_t* dst[4] = {out->pixels.get() + static_cast<std::ptrdiff_t>(y) * out->stride + x * 4, nullptr, nullptr,
                            nullptr};
    const int dst_stride[4] = {out->stride, 0, 0, 0};
    sws_scale(scaler_, src, src_stride, 0, grab.height, dst, dst_stride);
    return out;
  }

 private:
  // A frame nobody else holds, or a new one (at most kDepth are kept for reuse).
  SampleRef take() {
    for (auto& frame : frames_)
      if (frame->references.load(std::memory_order_acquire) == 1) return frame;
    auto frame = SampleRef::allocate(width_, height_);
    if (frame && frames_.size() < ShmFramePool::kDepth) frames_.push_back(frame);
    return frame;
  }

  int width_, height_;
  SwsContext* scaler_ = nullptr;
  std::vector<SampleRef> frames_;
};

}  // namespace

struct DisplayStream {
  explicit DisplayStream(x11::Connection c) : connection(std::move(c)) {}
  x11::Connection connection;  // the capture thread's alone once it runs
  PixelRect first_rect;        // the rectangle of the first grab: the frames' size
  PixelRect rect;              // the rectangle grabbed now
  PixelRect first_points;      // first_rect in global points
  Placement placement;
  int fps = 30;
  bool show_cursor = false;
  std::vector<::Window> excluded;
  bool later_own_windows = false;
  DisplayStreamFrameCallback on_frame = nullptr;
  DisplayStreamErrorCallback on_error = nullptr;
  void* context = nullptr;
  std::atomic<bool> stop{false};
  std::thread thread;

  void run();
  // After a screen change or a failed grab: the rectangle on its display as the displays are now.
  // The error text when no display holds any of it.
  std::expected<PixelRect, std::string> replace_rectangle();
};

std::expected<PixelRect, std::string> DisplayStream::replace_rectangle() {
  ::Display* dpy = connection.get();
  connection.take_error();
  const auto displays = fw::native::enumerate_displays(dpy);
  const FwDisplayRecord* display = nullptr;
  for (const auto& d : displays)
    if (d.display_id == placement.display_id) display = &d;
  if (!display && !displays.empty()) display = &displays.front();  // the primary
  if (!display) return std::unexpected(std::string("no display is left"));
  const PixelRect on = display_rect(*display);
  const PixelRect screen{0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))};
  const PixelRect wanted = placement.whole_display
                               ? on
                               : PixelRect{on.x + placement.rel_x, on.y + placement.rel_y, first_rect.width,
                                           first_rect.height};
  const PixelRect clipped = fw::native::intersect_rects(fw::native::intersect_rects(wanted, on), screen);
  if (clipped.width == 0 || clipped.height == 0)
    return std::unexpected(fmt::format("the recorded area {},{} {}x{} is on no display any more", wanted.x, wanted.y,
                                       wanted.width, wanted.height));
  placement.display_id = display->display_id;
  return clipped;
}

void DisplayStream::run() {
  ::Display* dpy = connection.get();
  int damage_event = 0, damage_error = 0, fixes_event = 0, fixes_error = 0, randr_event = 0, randr_error = 0;
  Damage damage = 0;
  if (XDamageQueryExtension(dpy, &damage_event, &damage_error))
    damage = XDamageCreate(dpy, connection.root(), XDamageReportRawRectangles);
  const bool have_randr = XRRQueryExtension(dpy, &randr_event, &randr_error);
  if (have_randr)
    XRRSelectInput(dpy, connection.root(), RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  const bool have_fixes = XFixesQueryExtension(dpy, &fixes_event, &fixes_error);
  fw::native::OwnWindowRepaint own_windows(connection, excluded, later_own_windows);
  auto pool = std::make_unique<ShmFramePool>(connection);
  auto copy_source = std::make_unique<GrabImage>();  // for grabs that find no free pooled frame
  bool copy_source_ready = false;
  fw::native::CursorOverlay cursor;
  FrameFitter fitter(first_rect.width, first_rect.height);
  fw::native::UnsharedLeaveOut unshared;

  const std::uint64_t interval = 1'000'000'000u / static_cast<std::uint64_t>(fps);
  std::uint64_t deadline = monotonic_ns();
  bool first = true;
  bool screen_changed = false;
  int failed_grabs = 0;  // in a row
  std::optional<std::string> failure;
  // Grabs the rectangle as the displays are now; false (with `failure` set) when the display is gone.
  const auto follow_display = [&]() -> bool {
    auto moved = replace_rectangle();
    if (!moved) {
      failure = "the display is gone: " + moved.error();
      return false;
    }
    if (moved->x != rect.x || moved->y != rect.y || moved->width != rect.width || moved->height != rect.height) {
      rect = *moved;
      pool = std::make_unique<ShmFramePool>(connection);  // frames still held elsewhere keep their memory
      copy_source = std::make_unique<GrabImage>();
      copy_source_ready = false;
      fmt::print(stderr, "⚠️ Display changed during recording; capture resumed at {}×{}\n", rect.width, rect.height);
    }
    return true;
  };
  while (!stop.load(std::memory_order_relaxed)) {
    bool changed = first;
    while (XPending(dpy) > 0) {
      XEvent event;
      XNextEvent(dpy, &event);
      if (damage && event.type == damage_event + XDamageNotify) {
        const auto* d = reinterpret_cast<XDamageNotifyEvent*>(&event);
        if (intersects(rect, d->area.x, d->area.y, d->area.width, d->area.height)) changed = true;
      } else if (have_randr && (event.type == randr_event + RRScreenChangeNotify || event.type == randr_event + RRNotify)) {
        XRRUpdateConfiguration(&event);
        screen_changed = true;
      } else {
        own_windows.handle_event(event);
      }
    }
    if (screen_changed) {
      screen_changed = false;
      changed = true;
      if (!follow_display()) break;
    }
    const std::uint64_t grabbed_at = monotonic_ns();
    SampleRef frame;
    std::optional<std::string> grab_error;
    if (ShmFrame* target = pool->take(rect.width, rect.height)) {
      const bool got = XShmGetImage(dpy, connection.root(), target->image, rect.x, rect.y, AllPlanes);
      auto error = connection.take_error();
      if (!got || error) {
        grab_error = "ShmGetImage failed" + (error ? ": " + *error : std::string());
      } else {
        frame = target->frame;  // the server wrote straight into the frame's pixels
      }
    } else {
      if (!copy_source_ready) copy_source->create(connection, rect.width, rect.height);
      copy_source_ready = true;
      auto grabbed = copy_source->grab(rect);
      if (!grabbed) {
        grab_error = grabbed.error();
      } else if ((*grabbed)->bits_per_pixel != 32) {
        failure = fmt::format("unsupported screen format: {} bits per pixel", (*grabbed)->bits_per_pixel);
        break;
      } else if (!(frame = SampleRef::allocate(rect.width, rect.height))) {
        failure = "out of memory for a frame";
        break;
      } else {
        copy_rows(frame->pixels.get(), frame->stride, (*grabbed)->data, (*grabbed)->bytes_per_line, rect);
      }
    }
    if (grab_error) {
      // The screen changed under the grab (a smaller size, another layout): follow it, and give up
      // only when the display is gone or grabs keep failing where it is.
      if (++failed_grabs > 5) {
        failure = *grab_error;
        break;
      }
      if (!follow_display()) break;
      sleep_until_ns(monotonic_ns() + 10'000'000u);
      continue;
    }
    failed_grabs = 0;
    own_windows.repaint(rect, frame->pixels.get(), frame->stride);
    unshared.apply(connection, rect, *frame);
    if (show_cursor && have_fixes) {
      if (cursor.refresh(dpy)) changed = changed || cursor.overlaps(rect);
      connection.take_error();
      cursor.draw(frame->pixels.get(), frame->stride, rect);
    }
    if (rect.width != first_rect.width || rect.height != first_rect.height) {
      frame = fitter.fit(*frame);
      if (!frame) {
        failure = "out of memory for a frame";
        break;
      }
    }
    on_frame(context, frame.release(), changed ? DISPLAY_STREAM_FRAME_COMPLETE : DISPLAY_STREAM_FRAME_IDLE, grabbed_at);
    first = false;

    deadline = fw::native::next_grab_deadline(deadline, interval, monotonic_ns());
    pool->warm_ahead(rect, deadline - kWarmMarginNs, &monotonic_ns);
    while (!stop.load(std::memory_order_relaxed) && monotonic_ns() < deadline) {
      const std::uint64_t slice = std::min(deadline, monotonic_ns() + 20'000'000u);
      sleep_until_ns(slice);
    }
  }
  if (damage) XDamageDestroy(dpy, damage);
  connection.take_error();
  if (failure && on_error) on_error(context, failure->c_str());
}

namespace {
void copy_error(char* error, size_t error_len, const std::string& text) {
  if (!error || error_len == 0) return;
  const size_t n = std::min(error_len - 1, text.size());
  std::memcpy(error, text.data(), n);
  error[n] = '\0';
}
}  // namespace

extern "C" DisplayStream* display_stream_start(const DisplayStreamConfig* config, DisplayStreamFrameCallback on_frame,
                                               DisplayStreamErrorCallback on_error, void* context, char* error,
                                               size_t error_len) {
  if (!config || !on_frame || config->fps < 1 || config->fps > 240) {
    copy_error(error, error_len, fmt::format("display stream: invalid frame rate {}", config ? config->fps : 0));
    return nullptr;
  }
  auto connection = x11::Connection::open();
  if (!connection) {
    copy_error(error, error_len, "display stream: " + connection.error());
    return nullptr;
  }
  ::Display* dpy = connection->get();
  const int screen = DefaultScreen(dpy);
  // The rectangle arrives in global points; the stream works in root pixels.
  const auto mapping = fw::native::points::PointMapping::read(dpy);
  const auto root = mapping.to_root(fw::native::points::Rect{static_cast<double>(config->x), static_cast<double>(config->y),
                                                             static_cast<double>(config->width),
                                                             static_cast<double>(config->height)});
  const PixelRect rect = fw::native::crop_rect(root.x, root.y, root.width, root.height, false, 0, 0, 0,
                                               0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen));
  if (rect.width == 0 || rect.height == 0) {
    copy_error(error, error_len,
               fmt::format("display stream: the rectangle {},{} {}x{} has no pixels on the screen", config->x,
                           config->y, config->width, config->height));
    return nullptr;
  }
  auto stream = std::make_unique<DisplayStream>(std::move(*connection));
  stream->first_rect = stream->rect = rect;
  const auto points = mapping.to_points(fw::native::points::Rect{static_cast<double>(rect.x), static_cast<double>(rect.y),
                                                                 static_cast<double>(rect.width),
                                                                 static_cast<double>(rect.height)});
  stream->first_points = {static_cast<std::int32_t>(std::lround(points.x)), static_cast<std::int32_t>(std::lround(points.y)),
                          static_cast<std::int32_t>(std::lround(points.width)),
                          static_cast<std::int32_t>(std::lround(points.height))};
  const auto displays = fw::native::enumerate_displays(dpy);
  if (const FwDisplayRecord* display = display_of(displays, rect)) {
    const PixelRect on = display_rect(*display);
    stream->placement = {display->display_id, rect.x - on.x, rect.y - on.y,
                         rect.x == on.x && rect.y == on.y && rect.width == on.width && rect.height == on.height};
  } else {
    stream->placement = {0, rect.x, rect.y, false};
  }
  stream->fps = config->fps;
  stream->show_cursor = config->show_cursor != 0;
  for (std::uint64_t i = 0; config->excluded_windows && i < config->excluded_count; ++i)
    stream->excluded.push_back(static_cast<::Window>(config->excluded_windows[i]));
  stream->later_own_windows = config->later_own_windows != 0;
  stream->on_frame = on_frame;
  stream->on_error = on_error;
  stream->context = context;
  DisplayStream* raw = stream.get();
  stream->thread = std::thread([raw] {
    pthread_setname_np(pthread_self(), "fw-capture");  // a naming failure is harmless
    raw->run();
  });
  return stream.release();
}

extern "C" void display_stream_rect(const DisplayStream* stream, int32_t* x, int32_t* y, int32_t* width,
                                    int32_t* height) {
  const PixelRect r = stream ? stream->first_points : PixelRect{};
  if (x) *x = r.x;
  if (y) *y = r.y;
  if (width) *width = r.width;
  if (height) *height = r.height;
}

extern "C" int32_t display_stream_leaves_out_windows(void) {
  auto connection = x11::Connection::open();
  return connection && fw::native::OwnWindowRepaint::supported(connection->get()) ? 1 : 0;
}

extern "C" void display_stream_stop(DisplayStream* stream) {
  if (!stream) return;
  stream->stop.store(true);
  if (stream->thread.joinable()) stream->thread.join();
  delete stream;
}
