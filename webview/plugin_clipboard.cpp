// "clipboard-manager": write_text {text} and write_image {image} to the CLIPBOARD selection. An
// image is the bytes of an encoded picture (PNG, JPEG, …) as a list of numbers, or
// {rgba, width, height} with 8-bit RGBA pixels.
#include <gtk/gtk.h>

#include <fmt/format.h>

#include "webview/app_impl.h"
#include "webview/plugin_args.h"

namespace webview {
namespace {

using fw::json::Value;

// Fails as a whole on the first bad element, so the caller never gets a partly filled picture.
std::expected<std::vector<guchar>, std::string> bytes_of(const Value& list) {
  std::vector<guchar> bytes;
  bytes.reserve(list.size());
  for (const auto& b : list) {
    // The range is tested before the narrowing cast; otherwise 256 would wrap to 0 and pass as a
    // valid byte.
    if (!b.is_number_integer() || b.get<long long>() < 0 || b.get<long long>() > 255)
      return std::unexpected(std::string("image bytes must be integers from 0 to 255"));
    bytes.push_back(static_cast<guchar>(b.get<int>()));
  }
  return bytes;
}

// Lets the loader recognise the format from the data. On success the caller owns one reference to
// the pixbuf and must release it.
std::expected<GdkPixbuf*, std::string> decode(const std::vector<guchar>& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  // Closing tells the loader that the data is complete, so a truncated picture may be reported
  // only here and not by the write.
  const bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error) &&
                  gdk_pixbuf_loader_close(loader, &error);
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns the pixbuf it returns; without this reference the unref below would free it.
  if (pixbuf) g_object_ref(pixbuf);
  // A loader has to be closed before its last reference goes, or GdkPixbuf logs a warning. The
  // first error is already kept, so this call asks for none.
  if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  if (!pixbuf) {
    std::string cause = error ? error->message : "not an image";
    g_clear_error(&error);
    return std::unexpected("could not decode the image: " + cause);
  }
  return pixbuf;
}

// As with decode, the caller owns the returned reference.
std::expected<GdkPixbuf*, std::string> pixbuf_of(const Value& image) {
  if (image.is_array()) {
    auto bytes = bytes_of(image);
    if (!bytes) return std::unexpected(bytes.error());
    return decode(*bytes);
  }
  if (image.is_object() && image.contains("rgba") && image["rgba"].is_array()) {
    const auto w = image.find("width");
    const auto h = image.find("height");
    // The upper limit keeps the later arithmetic in range: the row stride is at most 32768 * 4 =
    // 131072, which fits an int.
    if (w == image.end() || h == image.end() || !w->is_number_integer() || !h->is_number_integer() ||
        w->get<long long>() <= 0 || h->get<long long>() <= 0 || w->get<long long>() > 32768 || h->get<long long>() > 32768)
      return std::unexpected(std::string("expected positive integers width and height"));
    const int width = w->get<int>(), height = h->get<int>();
    auto bytes = bytes_of(image["rgba"]);
    if (!bytes) return std::unexpected(bytes.error());
    // The pixbuf reads height rows of width * 4 bytes without padding, so the length must match
    // exactly: a 2x3 image needs 24 bytes.
    if (bytes->size() != std::size_t(width) * std::size_t(height) * 4)
      return std::unexpected(fmt::format("expected {} RGBA bytes for {}x{}", std::size_t(width) * height * 4, width, height));
    // g_bytes_new copies the data and the pixbuf holds its own reference to the copy, so both the
    // vector and this reference may go.
    GBytes* data = g_bytes_new(bytes->data(), bytes->size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(data, GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4);
    g_bytes_unref(data);
    return pixbuf;
  }
  return std::unexpected(std::string("expected image bytes or {rgba, width, height}"));
}

}  // namespace

InvokeHandler make_clipboard_plugin(App::Impl&) {
  return [](Invocation inv) {
    const std::string cmd = plugin_operation(inv);
    const Value& args = args_of(inv);
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (cmd == "write_text") {
      const auto text = text_arg(args, "text");
      if (!text) return void(inv.responder.reject(fmt::format("{}: expected a text", inv.command)));
      gtk_clipboard_set_text(clipboard, text->data(), static_cast<int>(text->size()));
      // Asks the desktop's clipboard manager to take a copy, so that the content can outlive this
      // process.
      gtk_clipboard_store(clipboard);
      return void(inv.responder.resolve(Value()));
    }
    if (cmd == "write_image") {
      const auto image = args.find("image");
      auto pixbuf = image == args.end() ? std::unexpected(std::string("expected an image")) : pixbuf_of(*image);
      if (!pixbuf) return void(inv.responder.reject(fmt::format("{}: {}", inv.command, pixbuf.error())));
      gtk_clipboard_set_image(clipboard, *pixbuf);
      // The clipboard holds its own reference by now; this drops the one pixbuf_of handed over.
      g_object_unref(*pixbuf);
      gtk_clipboard_store(clipboard);
      return void(inv.responder.resolve(Value()));
    }
    inv.responder.reject(fmt::format("Command {} not found", inv.command));
  };
}

}  // namespace webview
