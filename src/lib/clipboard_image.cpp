/*
 * Decodes an image file into RGBA pixels, four bytes each, and puts such pixels on the GTK
 * clipboard. The file's first bytes, not its name, choose the decoder: libwebp for WebP, a
 * GdkPixbufLoader for the other accepted formats. Both paths hold the declared size against
 * kMaxImagePixels. The clipboard step runs through call_on_main, and failures come back as
 * strings.
 */
#include "lib/clipboard_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "common/file_read.h"
#include "common/read_limits.h"

namespace fw {
namespace {

struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};

bool is_webp(const std::string& bytes) {
  // The length check keeps both compares in range. Bytes 4 to 7 are skipped because RIFF stores a
  // size there, which differs from file to file.
  return bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WEBP") == 0;
}

// Declared sizes are measured before a pixel buffer exists.
std::optional<std::string> refused_size(std::uint64_t width, std::uint64_t height) {
  // The 64-bit parameters matter: 65536 x 65536 is 2^32, which would wrap to 0 in 32 bits and
  // pass. A count equal to the limit is accepted.
  if (width * height <= kMaxImagePixels) return std::nullopt;
  return fmt::format("image is {} x {} pixels, more than {}", width, height, kMaxImagePixels);
}

std::expected<shell::RgbaImage, std::string> decode_webp(const std::string& bytes) {
  int width = 0, height = 0;
  if (!WebPGetInfo(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &width, &height)) {
    return std::unexpected(std::string("invalid WebP image"));
  }
  if (auto refused = refused_size(width, height)) return std::unexpected(std::move(*refused));
  std::uint8_t* pixels = WebPDecodeRGBA(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &width,
                                        &height);
  // A readable header does not prove the data behind it is whole, so decoding can still fail here.
  if (pixels == nullptr) return std::unexpected(std::string("invalid WebP image"));
  shell::RgbaImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  // The cast comes first so that the whole product is computed in size_t, not int. The pixels are
  // copied because libwebp's buffer has to go back through WebPFree.
  image.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
  WebPFree(pixels);
  return image;
}

// PNG, JPEG and TIFF (either byte order) by their first bytes; other formats are not taken.
bool is_pixbuf_format(const std::string& bytes) {
  // Explicit lengths keep the NUL bytes: built from the bare literal, "MM\0*" would shrink to "MM"
  // and match far too much.
  static constexpr std::string_view kMagic[] = {std::string_view("\x89PNG\r\n\x1a\n", 8), "\xFF\xD8\xFF",
                                                std::string_view("II*\0", 4), std::string_view("MM\0*", 4)};
  for (const auto magic : kMagic) {
    if (std::string_view(bytes).starts_with(magic)) return true;
  }
  return false;
}

}  // namespace

std::expected<shell::RgbaImage, std::string> decode_image_file(const std::filesystem::path& path) {
  auto read = read_whole_file(path, kImageReadBytes);
  if (!read) return std::unexpected(std::move(read.error()));
  const std::string& bytes = *read;
  if (is_webp(bytes)) return decode_webp(bytes);
  if (!is_pixbuf_format(bytes)) return std::unexpected(std::string("unrecognised image format"));

  std::unique_ptr<GdkPixbufLoader, GObjectUnref> loader(gdk_pixbuf_loader_new());
  // The loader announces the declared size before it allocates; a size of 0 × 0 set there makes the
  // image modules stop, so an oversized image allocates nothing and is refused below.
  std::optional<std::string> oversized;
  // The handler runs inside the write and close calls below, while `oversized` is still in scope.
  g_signal_connect(loader.get(), "size-prepared",
                   G_CALLBACK(+[](GdkPixbufLoader* self, gint width, gint height, gpointer data) {
                     auto& refusal = *static_cast<std::optional<std::string>*>(data);
                     // Clamped before the cast, since a negative int would turn into a huge
                     // unsigned number.
                     refusal = refused_size(static_cast<std::uint64_t>(std::max(width, 0)),
                                            static_cast<std::uint64_t>(std::max(height, 0)));
                     if (refusal) gdk_pixbuf_loader_set_size(self, 0, 0);
                   }),
                   &oversized);
  GError* error = nullptr;
  // A failed write skips this close, so the error paths below close the loader themselves before
  // its reference is dropped.
  const bool fed = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                                           &error) &&
                   gdk_pixbuf_loader_close(loader.get(), &error);
  // Tested before `fed`, so the caller gets the size message rather than whatever error the loader
  // gave after being set to 0 x 0.
  if (oversized) {
    if (error) g_error_free(error);
    if (!fed) gdk_pixbuf_loader_close(loader.get(), nullptr);
    return std::unexpected(std::move(*oversized));
  }
  if (!fed) {
    // Copied into a string first, because the message is freed along with the error.
    std::string cause = error ? error->message : "unrecognised image format";
    if (error) g_error_free(error);
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    return std::unexpected(cause);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr) return std::unexpected(std::string("unrecognised image format"));
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
  shell::RgbaImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows may be padded, so the row step is the stride, not width * channels. With 3 RGB pixels
      // a row and a stride of 12, pixel x=1, y=2 is read at 2*12 + 1*3 = 27 and written at (2*3 +
      // 1) * 4 = 28.
      const guchar* p = src + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * channels;
      std::uint8_t* d = &image.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      d[0] = p[0];
      d[1] = p[1];
      d[2] = p[2];
      // Without alpha there is no fourth byte to read: p[3] would belong to the next pixel or lie
      // past the row, so the pixel is made opaque.
      d[3] = alpha ? p[3] : 255;
    }
  }
  return image;
}

std::expected<void, std::string> write_clipboard_image(webview::App& app, const shell::RgbaImage& image) {
  if (image.width == 0 || image.height == 0) return std::unexpected(std::string("empty image"));
  // The call owns its copy of the pixels: a call that outlives a timed-out caller reads nothing freed.
  auto shared = std::make_shared<const shell::RgbaImage>(image);
  auto done = app.call_on_main([shared]() -> std::expected<void, std::string> {
    const shell::RgbaImage& image = *shared;
    GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                  static_cast<int>(image.height), static_cast<int>(image.width * 4));
    // g_bytes_new copied the pixels and the pixbuf holds its own reference to them, so this one
    // can go whether or not the pixbuf was made.
    g_bytes_unref(bytes);
    if (pixbuf == nullptr) return std::unexpected(std::string("could not make a pixbuf"));
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (clipboard == nullptr) {
      g_object_unref(pixbuf);
      return std::unexpected(std::string("no clipboard"));
    }
    gtk_clipboard_set_image(clipboard, pixbuf);
    // Asks for the content to be kept by a clipboard manager, so that it can outlast this process.
    gtk_clipboard_store(clipboard);
    g_object_unref(pixbuf);
    return {};
  });
  // Two layers of failure: `done` itself is an error when the call gave no result, while `*done`
  // carries the lambda's own outcome.
  if (!done) return std::unexpected(done.error());
  return *done;
}

}  // namespace fw
