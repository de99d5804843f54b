// PNG encoder over libpng: truecolour with alpha, iCCP named "_", fast deflate, adaptive filters.
#include <csetjmp>
#include <cstdio>

#include <png.h>

#include "export/encoder_support.h"
#include "export/image_encoding.h"

namespace fw::exports {
namespace {

// Tells which part was running when a failure struck, and so selects the prefix of the error text.
enum class PngStep { encode, profile };

// Shared with libpng's callbacks. libpng reports errors by longjmp, so the frames it jumps over
// (the callbacks and `write_png`) hold no objects with destructors.
struct PngWriteState {
  ByteSink* sink = nullptr;
  PngStep step = PngStep::encode;
  std::string sink_error;  // the sink's text when a write failed
  char message[256] = {};  // libpng's text
};

// libpng requires that this handler never returns. The text is copied into the state first, cut to
// 255 characters if longer, so it outlives the jump.
void on_png_error(png_structp png, png_const_charp text) {
  auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", text != nullptr ? text : "unknown libpng error");
  png_longjmp(png, 1);
}

// Drops warnings; passing no handler would make libpng print them to stderr.
void on_png_warning(png_structp, png_const_charp) {}

// Keeps C++ objects and exceptions away from libpng: exceptions must not cross its C frames, and
// the result object is destroyed before the caller can jump.
bool forward_to_sink(PngWriteState& state, const std::uint8_t* data, std::size_t length) noexcept {
  try {
    if (auto written = state.sink->write({data, length}); !written) {
      state.sink_error = std::move(written.error());
      return false;
    }
    return true;
  } catch (...) {
    state.sink_error = "out of memory";
    return false;
  }
}

void on_png_write(png_structp png, png_bytep data, std::size_t length) {
  if (!forward_to_sink(*static_cast<PngWriteState*>(png_get_io_ptr(png)), data, length)) {
    // Raised only after forward_to_sink has returned. This generic text lands in `message`, while
    // the sink's own text is kept in `sink_error`.
    png_error(png, "write failed");
  }
}

// Passed explicitly because libpng replaces a null flush function with one that treats the io
// pointer as a FILE.
void on_png_flush(png_structp) {}

bool write_png(png_structp png, png_infop info, const RgbaImage& image, std::span<const std::uint8_t> icc_profile,
               PngWriteState& state) {
  // Any libpng error below resumes here with a nonzero value; the details are already in `state`,
  // which lives in the caller.
  if (setjmp(png_jmpbuf(png))) return false;
  // libpng refuses widths above one million unless told otherwise; the PNG limit is 2^31 - 1.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_write_fn(png, &state, on_png_write, on_png_flush);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Level 1 favours speed over size, while enabling all filters lets libpng choose one for each
  // row.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  if (!icc_profile.empty()) {
    // Set only around handing over the profile. An early exit in between leaves the step at
    // `profile`, which the caller reads to pick the prefix.
    state.step = PngStep::profile;
    png_set_iCCP(png, info, "_", PNG_COMPRESSION_TYPE_BASE, icc_profile.data(),
                 static_cast<png_uint_32>(icc_profile.size()));
    // png_set_iCCP returns nothing and can reject a profile without raising an error, so the info
    // struct is asked whether it was stored.
    if (png_get_valid(png, info, PNG_INFO_iCCP) == 0) {
      std::snprintf(state.message, sizeof state.message, "libpng did not accept the profile");
      return false;
    }
    state.step = PngStep::encode;
  }
  png_write_info(png, info);
  const std::size_t row_bytes = std::size_t{image.width} * 4;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    png_write_row(png, image.pixels.data() + row_bytes * y);
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::expected<void, std::string> encode_snapshot_png(const RgbaImage& image, std::span<const std::uint8_t> icc_profile,
                                                     ByteSink& out) {
  if (auto checked = check_pixel_buffer(image.pixels, image.width, image.height, 4); !checked) {
    return std::unexpected("PNG encode failed: " + checked.error());
  }
  // Keeps the later cast to a 32-bit length from cutting the size short.
  if (icc_profile.size() > PNG_UINT_31_MAX) {
    return std::unexpected(std::string{"PNG ICC profile failed: profile too large"});
  }
  PngWriteState state;
  state.sink = &out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_png_error, on_png_warning);
  if (png == nullptr) return std::unexpected(std::string{"PNG encode failed: could not create the PNG writer"});
  png_infop info = png_create_info_struct(png);
  const bool created = info != nullptr;
  const bool written = created && write_png(png, info, image, icc_profile, state);
  // Runs on success and failure alike, as write_png returns normally even after a jump. Without an
  // info struct only the writer is destroyed.
  png_destroy_write_struct(&png, created ? &info : nullptr);
  if (written) return {};
  if (!created) return std::unexpected(std::string{"PNG encode failed: could not create the PNG writer"});
  // The sink's text wins over libpng's: a sink error "disk full" is reported as "PNG encode
  // failed: disk full", not as "write failed".
  const std::string cause = state.sink_error.empty() ? std::string{state.message} : state.sink_error;
  return std::unexpected((state.step == PngStep::profile ? "PNG ICC profile failed: " : "PNG encode failed: ") + cause);
}

}  // namespace fw::exports
