/*
 * Turns RGBA pixels into a PNG, JPEG or WebP file and reads the two user options for it, the
 * format name and the quality. The `encode_image` overloads feed one another: the one that returns
 * bytes brings its own sink, the one with a colour space looks up its profile, and the one with a
 * profile runs `encode_with_profile`, which picks the encoder. Errors travel back as values along
 * the same path, and running out of memory becomes one in a single place.
 */
#include "export/image_encoding.h"

#include "export/encoder_support.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace fw::exports {

std::optional<ImageFormat> image_format_from_name(std::string_view name) {
  std::string folded{name};
  // Folding by hand keeps the locale out of it; bytes other than A to Z stay as they are.
  std::transform(folded.begin(), folded.end(), folded.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (folded == "png") return ImageFormat::png;
  if (folded == "jpg" || folded == "jpeg") return ImageFormat::jpeg;
  if (folded == "webp") return ImageFormat::webp;
  return std::nullopt;
}

std::uint8_t jpeg_quality_from_option(std::optional<float> quality) {
  float value = quality.value_or(0.9f);
  // std::clamp hands a NaN back, as both its comparisons are false, so this test has to come
  // before it.
  if (std::isnan(value)) value = 0.9f;  // JSON has no NaN; never let one reach the integer cast
  // In float on purpose: 0.005f * 100.0f rounds to exactly 0.5f, which must give 1.
  const float scaled = std::clamp(value, 0.0f, 1.0f) * 100.0f;
  return static_cast<std::uint8_t>(std::round(scaled));
}

namespace {

const char* encode_failure_prefix(ImageFormat format) {
  switch (format) {
    case ImageFormat::png:
      return "PNG encode failed: ";
    case ImageFormat::jpeg:
      return "JPEG encode failed: ";
    case ImageFormat::webp:
      return "WEBP encode failed: ";
  }
  // Reached only for a value outside the three enumerators.
  return "image encode failed: ";
}

std::expected<void, std::string> encode_with_profile(const RgbaImage& image, ImageFormat format,
                                                     std::span<const std::uint8_t> profile,
                                                     std::optional<float> quality, ByteSink& out) {
  switch (format) {
    case ImageFormat::png:
      return encode_snapshot_png(image, profile, out);
    case ImageFormat::webp:
      return encode_snapshot_webp(image, profile, out);
    case ImageFormat::jpeg: {
      // Must come before the copy: with 10 bytes `rgb` would get 10 / 4 * 3 = 6, while the loop's
      // third round reads indices 8 to 10 and writes 6 to 8, past both ends.
      if (auto checked = check_pixel_buffer(image.pixels, image.width, image.height, 4); !checked) {
        return std::unexpected("JPEG encode failed: " + checked.error());
      }
      std::vector<std::uint8_t> rgb(image.pixels.size() / 4 * 3);
      for (std::size_t from = 0, to = 0; from < image.pixels.size(); from += 4, to += 3) {
        rgb[to] = image.pixels[from];
        rgb[to + 1] = image.pixels[from + 1];
        rgb[to + 2] = image.pixels[from + 2];
      }
      return encode_snapshot_jpeg(rgb, image.width, image.height, profile, jpeg_quality_from_option(quality), out);
    }
  }
  return std::unexpected(std::string{"image encode failed: unknown format"});
}

}  // namespace

std::expected<void, std::string> encode_image(const RgbaImage& image, ImageFormat format,
                                              std::span<const std::uint8_t> icc_profile, std::optional<float> quality,
                                              ByteSink& out) {
  try {
    return encode_with_profile(image, format, icc_profile, quality, out);
  } catch (const std::bad_alloc&) {  // the RGB copy or a sink's buffer of a very large image
    return std::unexpected(std::string{encode_failure_prefix(format)} + "out of memory");
  }
}

std::expected<void, std::string> encode_image(const RgbaImage& image, ImageFormat format, ColorSpace color_space,
                                              std::optional<float> quality, ByteSink& out) {
  // Here `icc_profile` is the function; in the overload above, the parameter of that name hides
  // it.
  return encode_image(image, format, icc_profile(color_space), quality, out);
}

std::expected<std::vector<std::uint8_t>, std::string> encode_image(const RgbaImage& image, ImageFormat format,
                                                                   ColorSpace color_space,
                                                                   std::optional<float> quality) {
  ByteVectorSink sink;
  if (auto done = encode_image(image, format, color_space, quality, sink); !done) {
    return std::unexpected(std::move(done.error()));
  }
  // `bytes` is a member, so without std::move it would be copied.
  return std::move(sink.bytes);
}

}  // namespace fw::exports
