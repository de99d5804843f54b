// `webview_snapshot_bgra`: the picture of a hidden render window, from the window's own pixels or,
// when they cannot be had, its web view's snapshot, drawn into the caller's buffer in the export's
// colour space.
#include "export_helpers/render_snapshot.h"

#include <cairo.h>
#include <cxxabi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <expected>
#include <string>
#include <typeinfo>

#include <fmt/format.h>

#include "export_helpers.h"
#include "export_helpers/display_p3.h"
#include "export_helpers/error_text.h"
#include "export_helpers/render_window_capture.h"
#include "export_helpers/web_view_snapshot.h"
#include "sck/sample_buffer.h"
#include "sck/stream_cache.h"

namespace fw::native {
namespace {

using Outcome = std::expected<void, std::string>;

std::unexpected<std::string> fail(const char* text) { return std::unexpected(std::string(text)); }

// Draws `source` scaled to fill width × height into `out` (cairo ARGB32: premultiplied B, G, R, A in
// memory, rows width × 4 bytes apart), after clearing it. A source with a device scale (a 2× web-view
// image) is measured in its own units, so it fills the buffer all the same.
Outcome draw_filling(cairo_surface_t* source, int source_width, int source_height, uint8_t* out, int width,
                     int height) {
  SurfaceRef target{cairo_image_surface_create_for_data(out, CAIRO_FORMAT_ARGB32, width, height, width * 4)};
  if (cairo_surface_status(target.get()) != CAIRO_STATUS_SUCCESS) return fail("Failed to create bitmap context for snapshot");
  double scale_x = 1;
  double scale_y = 1;
  cairo_surface_get_device_scale(source, &scale_x, &scale_y);
  cairo_t* cr = cairo_create(target.get());
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_scale(cr, width / (source_width / scale_x), height / (source_height / scale_y));
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);  // no blurred transparent rim
  cairo_paint(cr);
  const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_flush(target.get());
  if (!drawn) return fail("Failed to create bitmap context for snapshot");
  return {};
}

Outcome draw_capture(const SampleRef& image, uint8_t* out, int width, int height) {
  // The capture is opaque BGRA, which cairo reads as ARGB32 as it is; it is only read.
  SurfaceRef source{cairo_image_surface_create_for_data(image->pixels.get(), CAIRO_FORMAT_ARGB32, image->width,
                                                        image->height, image->stride)};
  if (cairo_surface_status(source.get()) != CAIRO_STATUS_SUCCESS) return fail("Failed to capture window snapshot");
  return draw_filling(source.get(), image->width, image->height, out, width, height);
}

Outcome draw_web_view(cairo_surface_t* snapshot, uint8_t* out, int width, int height) {
  if (cairo_surface_status(snapshot) != CAIRO_STATUS_SUCCESS || cairo_surface_get_type(snapshot) != CAIRO_SURFACE_TYPE_IMAGE)
    return fail("Failed to capture window snapshot");
  cairo_surface_flush(snapshot);
  const int source_width = cairo_image_surface_get_width(snapshot);
  const int source_height = cairo_image_surface_get_height(snapshot);
  if (source_width <= 0 || source_height <= 0) return fail("Failed to capture window snapshot");
  return draw_filling(snapshot, source_width, source_height, out, width, height);
}

Outcome snapshot(const SnapshotSources& sources, FwWindowRef window, int32_t width, int32_t height, uint8_t* out,
                 int32_t out_len, const char* color_space) {
  if (window == 0) return fail("ns_window_ptr is null");
  if (height <= 0 || width <= 0 || out == nullptr || out_len <= 0) return fail("Invalid snapshot output buffer parameters");
  if (static_cast<int64_t>(out_len) < int64_t{width} * 4 * height)
    return fail("Output buffer is too small for requested dimensions");

  const bool display_p3 = color_space_is_display_p3(color_space);
  Outcome drawn;
  if (auto image = sources.capture(window, width, height)) {
    if (display_p3 && !display_p3_conversion_available()) return fail("Failed to create RGB color space");
    drawn = draw_capture(*image, out, width, height);
  } else {
    fmt::print(stderr, "[SCK-image] capture of window {} not possible: {}\n", window, image.error());
    std::fputs("[SCK-image] ScreenCaptureKit capture failed, falling back to WKWebView snapshot\n", stderr);
    auto taken = sources.web_view(window);
    if (!taken) return std::unexpected(std::move(taken.error()));
    if (display_p3 && !display_p3_conversion_available()) return fail("Failed to create RGB color space");
    drawn = draw_web_view(taken->get(), out, width, height);
  }
  if (!drawn) return drawn;
  // X11 and WebKitGTK give sRGB; the still export labels a Display P3 file with the P3 profile.
  if (display_p3 && !convert_srgb_to_display_p3(out, width, height)) return fail("Failed to create RGB color space");
  return {};
}

// An own window through its redirected pixels, another client's through its one-shot image.
std::expected<SampleRef, std::string> capture_window(FwWindowRef window, int width, int height) {
  const auto own = is_own_window(window);
  if (!own) return std::unexpected(own.error());
  if (*own) return capture_render_window(window, width, height);
  if (SampleRef image = cached_one_shot_for_window(window, width, height)) return image;
  return std::unexpected(std::string("the window could not be read"));
}

std::string type_name_of(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
  std::free(demangled);
  return name;
}

}  // namespace

int32_t snapshot_bgra_from(const SnapshotSources& sources, FwWindowRef ns_window_ptr, int32_t width, int32_t height,
                           uint8_t* out, int32_t out_len, const char* color_space, char* error,
                           int32_t error_capacity) {
  std::string failure;
  try {
    const auto done = snapshot(sources, ns_window_ptr, width, height, out, out_len, color_space);
    if (done) return 1;
    failure = done.error();
  } catch (const std::exception& exception) {
    const std::string type = type_name_of(typeid(exception));
    fmt::print(stderr, "[VideoEncoder] ObjC exception in webview_snapshot_bgra: {} - {}\n", type, exception.what());
    failure = fmt::format("ObjC exception: {} - {}", type, exception.what());
  } catch (...) {
    fmt::print(stderr, "[VideoEncoder] ObjC exception in webview_snapshot_bgra: unknown - unknown exception\n");
    failure = "ObjC exception: unknown - unknown exception";
  }
  write_error_text(error, error_capacity, failure);
  return 0;
}

}  // namespace fw::native

extern "C" int32_t webview_snapshot_bgra(FwWindowRef ns_window_ptr, int32_t width, int32_t height, uint8_t* out,
                                         int32_t out_len, const char* color_space, char* error,
                                         int32_t error_capacity) {
  using namespace fw::native;
  static const SnapshotSources sources{&capture_window, &take_web_view_snapshot};
  return snapshot_bgra_from(sources, ns_window_ptr, width, height, out, out_len, color_space, error, error_capacity);
}
