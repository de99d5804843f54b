// Encoding of exported still images as PNG, JPEG or WebP with the ICC profile of their colour space.
//
// The encoders convert no colours: the pixels are taken to be in the export's colour space already
// and the embedded profile labels them. Pure functions of their inputs apart from the sink; safe on
// any thread. Blocking work: call from the blocking pool or a worker thread.
//
// Error texts, by format and step: attaching the profile fails with "PNG ICC profile failed: <e>",
// "JPEG ICC profile failed: <e>" or "WebP ICC profile failed: <e>"; encoding, including a write to
// the sink, with "PNG encode failed: <e>", "JPEG encode failed: <e>" or "WEBP encode failed: <e>".
// After a failure the sink may hold part of a file; the caller discards it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/byte_sink.h"
#include "export/color_space.h"

namespace fw::exports {

enum class ImageFormat {
  png,   // truecolour with alpha, iCCP chunk
  jpeg,  // baseline JFIF, no chroma subsampling, APP2 "ICC_PROFILE" segments, alpha dropped
  webp,  // lossless VP8L, extended container with VP8X and ICCP when there is a profile
};

// "png", "jpg", "jpeg" or "webp" in any ASCII letter case; none for anything else.
std::optional<ImageFormat> image_format_from_name(std::string_view name);

// Pixels of one image: 8-bit RGBA, rows top to bottom, no row padding (width × height × 4 bytes).
// Borrowed; the caller keeps them alive for the call.
struct RgbaImage {
  std::span<const std::uint8_t> pixels;
  std::uint32_t width = 0;   // pixels, at least 1
  std::uint32_t height = 0;  // pixels, at least 1
};

// The user's JPEG quality (a fraction 0..1; absent means 0.9) as the encoder's 0..100: clamped,
// times 100, rounded half away from zero, in 32-bit float arithmetic (0.005 gives 1, 0.995 gives 100).
std::uint8_t jpeg_quality_from_option(std::optional<float> quality);

// Largest side each encoder accepts, in pixels (the limits of libjpeg-turbo and libwebp).
inline constexpr std::uint32_t kMaxJpegSide = 65500;
inline constexpr std::uint32_t kMaxWebpSide = 16383;

// The three encoders. An empty `icc_profile` means no profile: no iCCP chunk, no APP2 segment, the
// simple WebP form. `rgb` of the JPEG encoder is width × height × 3 bytes; `quality` is 0..100, and
// 0 acts as 1 (IJG scaling of the Annex K tables, clamped to 1..255).
std::expected<void, std::string> encode_snapshot_png(const RgbaImage& image, std::span<const std::uint8_t> icc_profile,
                                                     ByteSink& out);
std::expected<void, std::string> encode_snapshot_jpeg(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                                      std::uint32_t height, std::span<const std::uint8_t> icc_profile,
                                                      std::uint8_t quality, ByteSink& out);
std::expected<void, std::string> encode_snapshot_webp(const RgbaImage& image, std::span<const std::uint8_t> icc_profile,
                                                      ByteSink& out);

// Encodes `image` in `format` with `icc_profile` (empty: none); for JPEG it first drops the alpha
// bytes and maps `quality` through `jpeg_quality_from_option` (PNG and WebP ignore it).
std::expected<void, std::string> encode_image(const RgbaImage& image, ImageFormat format,
                                              std::span<const std::uint8_t> icc_profile, std::optional<float> quality,
                                              ByteSink& out);
// The same with the profile of `color_space`.
std::expected<void, std::string> encode_image(const RgbaImage& image, ImageFormat format, ColorSpace color_space,
                                              std::optional<float> quality, ByteSink& out);
std::expected<std::vector<std::uint8_t>, std::string> encode_image(const RgbaImage& image, ImageFormat format,
                                                                   ColorSpace color_space,
                                                                   std::optional<float> quality);

}  // namespace fw::exports
