/*
 * Reads pixels from the X server into BGRA images with alpha 255, either for a rectangle of the
 * root or for one window. crop_rect gives the area in whole root pixels; grab_root reads it
 * through shared memory, or with a plain GetImage where that fails, and leave_out_windows can then
 * repaint the places where excluded windows stood. grab_window instead reads the off-screen pixmap
 * of the top-level window that holds the client, so windows above it do not show. Both pixmap
 * routes end in paint_level and need the windows redirected beforehand. X errors collect on the
 * shared connection, so the grabbing functions take them before they return.
 */
#include "screenshot/frame_grabber.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "screenshot/window_repaint.h"

namespace fw::native {
namespace {

// Position of the lowest set bit: 0xff00 gives 8. A zero mask returns early because the loop would
// never end on it.
int shift_of(unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!(mask & 1UL)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// Stretches a channel of any width to 0..255. With mask 0xf800 the shift is 11 and the maximum 31,
// so a value of 16 becomes 16 * 255 / 31 = 131.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = shift_of(mask);
  const unsigned long max = mask >> shift;
  const unsigned long value = (pixel & mask) >> shift;
  return static_cast<std::uint8_t>(max == 255 ? value : value * 255 / max);
}

// Copies `source` (an XImage of `width` × `height`) into `image` at (dx, dy).
void blit(XImage* source, const Visual* visual, int sx, int sy, int width, int height, BgraImage& image, int dx,
          int dy) {
  copy_image_pixels(source, visual, sx, sy, width, height,
                    image.bytes.data() + (static_cast<std::size_t>(dy) * image.width + dx) * 4,
                    static_cast<int>(image.width) * 4);
}

// Starts as opaque black, so whatever no later step paints stays black and not transparent.
BgraImage blank_image(PixelRect area) {
  BgraImage image;
  image.width = static_cast<std::uint32_t>(area.width);
  image.height = static_cast<std::uint32_t>(area.height);
  image.bytes.assign(static_cast<std::size_t>(image.width) * image.height * 4, 0);
  for (std::size_t i = 3; i < image.bytes.size(); i += 4) image.bytes[i] = 255;
  return image;
}

struct ImageDeleter {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
using ImagePtr = std::unique_ptr<XImage, ImageDeleter>;

// A viewable top-level window: its rectangle with the border, on the root.
struct TopLevel {
  ::Window window = 0;
  PixelRect rect;
  Visual* visual = nullptr;
};

// XQueryTree lists children from the bottom of the stack to the top, and that order is kept. A
// window that vanishes between the query and its attributes is skipped, but its X error stays on
// the connection for the caller to take. InputOnly windows have no pixels.
std::vector<TopLevel> top_levels_bottom_up(::Display* display) {
  std::vector<TopLevel> levels;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return levels;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, children[i], &a)) continue;
    if (a.map_state != IsViewable || a.c_class == InputOnly) continue;
    // x and y are the outer corner of the border, and both borders are added to the size: 200 wide
    // with a border of 2 gives 204. This matches the named pixmap, which includes the border.
    levels.push_back({children[i], {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width}, a.visual});
  }
  if (children) XFree(children);
  return levels;
}

// Climbs from `client` towards the root, because a window manager may have put the client inside a
// frame that is the real top-level window. It gives up at a child of the root other than `top`,
// when a query fails, or after 16 levels.
bool holds(::Display* display, ::Window top, ::Window client) {
  for (int guard = 0; guard < 16 && client; ++guard) {
    if (client == top) return true;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, client, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (parent == root) return false;
    client = parent;
  }
  return false;
}

// Paints `clip` (root coordinates, inside `area`) of `image` from the offscreen pixmap of `level`.
void paint_level(::Display* display, const TopLevel& level, PixelRect clip, PixelRect area, BgraImage& image) {
  // Pixmap coordinates start at the level's outer corner, so the root position is made relative to
  // it for reading and relative to `area` for writing. With the level at x = 100, a part at x =
  // 130 is read from column 30.
  PixelRect part = intersect_rects(level.rect, clip);
  if (part.width == 0) return;
  Pixmap pixmap = XCompositeNameWindowPixmap(display, level.window);
  ImagePtr pixels(XGetImage(display, pixmap, part.x - level.rect.x, part.y - level.rect.y,
                            static_cast<unsigned>(part.width), static_cast<unsigned>(part.height), AllPlanes, ZPixmap));
  // The pixels are already in client memory, so the pixmap name can go at once, even when the read
  // failed.
  XFreePixmap(display, pixmap);
  if (!pixels) return;  // the window vanished: what lies below shows
  blit(pixels.get(), level.visual, 0, 0, part.width, part.height, image, part.x - area.x, part.y - area.y);
}

// `clip` must lie inside `area`: the row and column offsets are not checked against the image.
void fill_black(PixelRect clip, PixelRect area, BgraImage& image) {
  for (int row = 0; row < clip.height; ++row) {
    std::uint8_t* out =
        image.bytes.data() + (static_cast<std::size_t>(clip.y - area.y + row) * image.width + (clip.x - area.x)) * 4;
    for (int col = 0; col < clip.width; ++col) {
      out[col * 4 + 0] = out[col * 4 + 1] = out[col * 4 + 2] = 0;
      out[col * 4 + 3] = 255;
    }
  }
}

std::expected<BgraImage, std::string> grab_root_plain(x11::Connection& connection, PixelRect area) {
  ::Display* display = connection.get();
  ImagePtr pixels(XGetImage(display, connection.root(), area.x, area.y, static_cast<unsigned>(area.width),
                            static_cast<unsigned>(area.height), AllPlanes, ZPixmap));
  // Taken even when the read succeeded, so that no error is left over for the next call; its text
  // serves only as the reason for a missing image.
  auto error = connection.take_error();
  if (!pixels) return std::unexpected("GetImage failed" + (error ? ": " + *error : std::string()));
  BgraImage image = blank_image(area);
  blit(pixels.get(), DefaultVisual(display, DefaultScreen(display)), 0, 0, area.width, area.height, image, 0, 0);
  return image;
}

}  // namespace

// 24-bit visuals leave the fourth byte undefined: alpha is forced to 255.
void copy_image_pixels(XImage* source, const Visual* visual, int sx, int sy, int width, int height,
                       std::uint8_t* dst, int dst_stride) {
  // An image read from a pixmap carries zero masks, since a pixmap has no visual. The window's own
  // visual then supplies them.
  const unsigned long red = source->red_mask ? source->red_mask : visual->red_mask;
  const unsigned long green = source->green_mask ? source->green_mask : visual->green_mask;
  const unsigned long blue = source->blue_mask ? source->blue_mask : visual->blue_mask;
  // True when memory already holds B, G, R and a spare byte, so whole rows can be copied. Other
  // layouts take the slow path, where XGetPixel deals with depth and byte order.
  const bool direct = source->bits_per_pixel == 32 && source->byte_order == LSBFirst && red == 0xff0000 &&
                      green == 0xff00 && blue == 0xff;
  for (int row = 0; row < height; ++row) {
    std::uint8_t* out = dst + static_cast<std::ptrdiff_t>(row) * dst_stride;
    if (direct) {
      const auto* in = reinterpret_cast<const std::uint8_t*>(source->data) +
                       static_cast<std::size_t>(sy + row) * source->bytes_per_line + static_cast<std::size_t>(sx) * 4;
      std::memcpy(out, in, static_cast<std::size_t>(width) * 4);
      for (int col = 0; col < width; ++col) out[col * 4 + 3] = 255;
    } else {
      for (int col = 0; col < width; ++col) {
        unsigned long pixel = XGetPixel(source, sx + col, sy + row);
        out[col * 4 + 0] = channel(pixel, blue);
        out[col * 4 + 1] = channel(pixel, green);
        out[col * 4 + 2] = channel(pixel, red);
        out[col * 4 + 3] = 255;
      }
    }
  }
}

PixelRect crop_rect(double x, double y, double width, double height, bool has_crop, double crop_x, double crop_y,
                    double crop_width, double crop_height, int root_width, int root_height) {
  // NaN becomes the lower bound, since converting it to int below would be undefined. std::clamp
  // needs lo <= hi, so a crop requires a width and height that are not negative.
  auto clamp = [](double v, double lo, double hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); };
  double x0 = x, y0 = y, x1 = x + width, y1 = y + height;
  if (has_crop) {
    // Both crop edges are held inside the rectangle: x = 100, width = 200, crop_x = 150 and
    // crop_width = 100 give x0 = 250 and x1 = 300, so 50 pixels remain of the 100 asked for.
    x0 = x + clamp(crop_x, 0, width);
    y0 = y + clamp(crop_y, 0, height);
    x1 = x + clamp(crop_x + crop_width, 0, width);
    y1 = y + clamp(crop_y + crop_height, 0, height);
  }
  x0 = clamp(x0, 0, root_width);
  y0 = clamp(y0, 0, root_height);
  x1 = clamp(x1, 0, root_width);
  y1 = clamp(y1, 0, root_height);
  PixelRect rect;
  rect.x = static_cast<int>(std::floor(x0));
  rect.y = static_cast<int>(std::floor(y0));
  // The edges are floored, not the width, so rectangles that share a fractional edge meet without
  // a gap or overlap. Edges 10.6 and 20.4 give x = 10 and width 10.
  rect.width = std::max(0, static_cast<int>(std::floor(x1)) - rect.x);
  rect.height = std::max(0, static_cast<int>(std::floor(y1)) - rect.y);
  // An area empty in one direction is made empty in both.
  if (rect.width == 0 || rect.height == 0) rect.width = rect.height = 0;
  return rect;
}

std::expected<BgraImage, std::string> grab_root(x11::Connection& connection, PixelRect area) {
  ::Display* display = connection.get();
  if (!XShmQueryExtension(display)) return grab_root_plain(connection, area);
  const int screen = DefaultScreen(display);
  XShmSegmentInfo segment{};
  ImagePtr pixels(XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                  nullptr, &segment, static_cast<unsigned>(area.width), static_cast<unsigned>(area.height)));
  if (!pixels) return grab_root_plain(connection, area);
  // Uses the image's own bytes_per_line, which includes any row padding. The mode 0600 limits the
  // segment to this user.
  segment.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(pixels->bytes_per_line) * pixels->height, IPC_CREAT | 0600);
  if (segment.shmid < 0) return grab_root_plain(connection, area);
  segment.shmaddr = pixels->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
  // shmat reports failure as -1, which has also been stored in pixels->data; it must be cleared
  // before the image is destroyed.
  if (segment.shmaddr == reinterpret_cast<char*>(-1)) {
    shmctl(segment.shmid, IPC_RMID, nullptr);
    pixels->data = nullptr;
    return grab_root_plain(connection, area);
  }
  segment.readOnly = False;
  XShmAttach(display, &segment);
  // A server that cannot attach answers with an X error only, so this decides which path is used.
  // It comes before IPC_RMID because the server has to find the segment by its id.
  const bool attached = !connection.take_error();
  shmctl(segment.shmid, IPC_RMID, nullptr);  // freed once both sides have detached
  std::expected<BgraImage, std::string> result;
  if (attached) {
    // The area must lie wholly on the root, or the server refuses the request; crop_rect clips to
    // that.
    const bool got = XShmGetImage(display, connection.root(), pixels.get(), area.x, area.y, AllPlanes);
    auto error = connection.take_error();
    if (got && !error) {
      BgraImage image = blank_image(area);
      blit(pixels.get(), DefaultVisual(display, screen), 0, 0, area.width, area.height, image, 0, 0);
      result = std::move(image);
    } else {
      result = std::unexpected("ShmGetImage failed" + (error ? ": " + *error : std::string()));
    }
    // The server lets go first, then shmdt below drops this side, and the segment already marked
    // for removal disappears. The pixels were copied into `result` before that.
    XShmDetach(display, &segment);
    connection.take_error();
  } else {
    result = grab_root_plain(connection, area);  // a server that cannot share our memory
  }
  shmdt(segment.shmaddr);
  pixels->data = nullptr;  // not XDestroyImage's to free
  return result;
}

std::expected<void, std::string> leave_out_windows(x11::Connection& connection, PixelRect area,
                                                   const std::vector<::Window>& excluded, BgraImage& image) {
  ::Display* display = connection.get();
  auto levels = top_levels_bottom_up(display);
  std::vector<TopLevelView> views;
  for (const TopLevel& level : levels) {
    bool left_out = false;
    for (::Window client : excluded) left_out = left_out || holds(display, level.window, client);
    // One view is added for each level in the same order, so the index `k` handed to the callback
    // below also selects from `levels`. A level is left out as soon as it holds any excluded
    // client.
    views.push_back({level.rect, true, left_out});
  }
  const auto plan = plan_repaint(area, views);
  apply_repaint(plan, area, image.bytes.data(), static_cast<int>(image.width) * 4,
                [&](std::size_t k, PixelRect part, std::uint8_t*, int) {
                  // Paints straight into `image`, so the destination pointer and stride passed by
                  // apply_repaint are not needed. It reports success even if the window has
                  // vanished.
                  paint_level(display, levels[k], part, area, image);
                  return true;
                });
  connection.take_error();  // windows that vanished meanwhile leave black behind, nothing worse
  return {};
}

std::expected<BgraImage, std::string> grab_window(x11::Connection& connection, ::Window client, PixelRect area) {
  ::Display* display = connection.get();
  for (const TopLevel& level : top_levels_bottom_up(display)) {
    if (!holds(display, level.window, client)) continue;
    BgraImage image = blank_image(area);
    fill_black(area, area, image);
    // The whole top-level window is the source, frame included, and `area` decides what is kept.
    // Parts of `area` outside that window stay black.
    paint_level(display, level, area, area, image);
    // A window that vanishes during the read makes paint_level return quietly, but its X error is
    // still found here, so the caller gets a failure and not a black picture.
    if (auto error = connection.take_error()) return std::unexpected("window image failed: " + *error);
    return image;
  }
  // Clears errors from windows that vanished during the search; the message below is reported
  // instead.
  connection.take_error();
  return std::unexpected(fmt::format("window {} is not on screen", client));
}

}  // namespace fw::native
