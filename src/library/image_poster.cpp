/*
 * Turns an image file into a JPEG poster on disk, or hands back the one already there. A request
 * first compares modification times, then decodes the source, works out the target size, turns
 * down sizes that need too many pixels, resamples in two passes and encodes into memory before
 * anything is written at the poster's path. Resampling rests on tables of weighted source pixels,
 * one table for the columns and one for the rows. A step that reports failure ends the request
 * with an empty answer.
 */
#include "library/image_poster.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <vector>

#include "common/atomic_file.h"
#include "common/read_limits.h"
#include "export/byte_sink.h"
#include "export/image_encoding.h"
#include "library/bundle_values.h"

namespace fw::library {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kImagePosterQuality = 75;

std::uint32_t scaled_side(std::uint32_t side, double ratio) {
  const double value = std::round(static_cast<double>(side) * ratio);  // halves away from zero
  // The negated test also catches NaN, which a 0 × 0 source gives (0 × infinity), so that side
  // becomes 1. The cap on the next line comes before the cast because converting a double beyond
  // the 32-bit range is undefined.
  if (!(value >= 1)) return 1;
  return value >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(value);
}

// For each output index, the source span [begin, end) in source pixels, as weights per source pixel.
struct Span {
  std::uint32_t first = 0;
  std::vector<double> weights;
};

// A source pixel cut by a boundary counts by the part covered. From 5 to 2 the step is 2.5: output
// 0 covers [0, 2.5) with weights 1, 1, 0.5, which divided by 2.5 become 0.4, 0.4, 0.2; output 1
// starts at pixel 2 with 0.2, 0.4, 0.4. When enlarging, a span can lie inside one pixel, which
// then has weight 1.
std::vector<Span> spans(std::uint32_t from, std::uint32_t to) {
  std::vector<Span> out(to);
  const double step = static_cast<double>(from) / to;
  for (std::uint32_t i = 0; i < to; ++i) {
    const double begin = i * step, end = std::min<double>(from, (i + 1) * step);
    const auto first = static_cast<std::uint32_t>(std::floor(begin));
    auto last = static_cast<std::uint32_t>(std::ceil(end));
    // Keeps at least one pixel and none past the source's edge, so `weights[0]` exists below and
    // `area_average` indexes inside the picture.
    last = std::clamp<std::uint32_t>(last, first + 1, from);
    out[i].first = first;
    double total = 0;
    for (std::uint32_t s = first; s < last; ++s) {
      const double w = std::max(0.0, std::min<double>(end, s + 1.0) - std::max<double>(begin, s));
      out[i].weights.push_back(w);
      total += w;
    }
    // Should rounding leave no overlap, the first pixel takes the full weight, which avoids
    // dividing by zero.
    if (total <= 0) {
      out[i].weights.assign(out[i].weights.size(), 0.0);
      out[i].weights[0] = 1.0;
    } else {
      for (double& w : out[i].weights) w /= total;
    }
  }
  return out;
}

bool modified_not_earlier(const struct stat& poster, const struct stat& source) {
  // Nanoseconds count only when the seconds are equal; identical times let the poster be reused.
  if (poster.st_mtim.tv_sec != source.st_mtim.tv_sec) return poster.st_mtim.tv_sec > source.st_mtim.tv_sec;
  return poster.st_mtim.tv_nsec >= source.st_mtim.tv_nsec;
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> image_poster_size(std::uint32_t width, std::uint32_t height) {
  const double ratio = std::min(640.0 / width, 4294967295.0 / height);
  return {scaled_side(width, ratio), scaled_side(height, ratio)};
}

// Expects `picture.rgb` to hold width × height × 3 bytes without row padding. The intermediate
// keeps the source's height and the new width, and stays in doubles so that rounding happens once,
// at the end.
RgbPicture area_average(const RgbPicture& picture, std::uint32_t width, std::uint32_t height) {
  const std::vector<Span> columns = spans(picture.width, width), rows = spans(picture.height, height);
  // Columns first, into doubles, then rows.
  std::vector<double> across(std::size_t{width} * picture.height * 3);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = &picture.rgb[std::size_t{y} * picture.width * 3];
    for (std::uint32_t x = 0; x < width; ++x) {
      double sum[3] = {0, 0, 0};
      const Span& span = columns[x];
      for (std::size_t k = 0; k < span.weights.size(); ++k) {
        const std::uint8_t* px = row + std::size_t{span.first + static_cast<std::uint32_t>(k)} * 3;
        for (int c = 0; c < 3; ++c) sum[c] += span.weights[k] * px[c];
      }
      for (int c = 0; c < 3; ++c) across[(std::size_t{y} * width + x) * 3 + c] = sum[c];
    }
  }
  RgbPicture out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
  for (std::uint32_t y = 0; y < height; ++y) {
    const Span& span = rows[y];
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (std::size_t k = 0; k < span.weights.size(); ++k) {
          sum += span.weights[k] * across[(std::size_t{span.first + static_cast<std::uint32_t>(k)} * width + x) * 3 + c];
        }
        out.rgb[(std::size_t{y} * width + x) * 3 + c] = static_cast<std::uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
      }
    }
  }
  return out;
}

std::optional<std::string> write_image_poster(const fs::path& source, const fs::path& poster) {
  struct stat source_st {}, poster_st {};
  if (::stat(source.c_str(), &source_st) != 0) return std::nullopt;
  // A poster that cannot be examined, such as one not made yet, is no failure: the work goes on
  // and makes it.
  if (::stat(poster.c_str(), &poster_st) == 0 && modified_not_earlier(poster_st, source_st)) return path_text(poster);
  const fs::path folder = poster.parent_path();
  if (folder.empty()) return std::nullopt;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::nullopt;
  std::optional<RgbPicture> picture = decode_poster_source(source);
  if (!picture) return std::nullopt;
  const auto [width, height] = image_poster_size(picture->width, picture->height);
  // A very narrow source would be enlarged past any sensible poster: the column pass holds
  // width × source height samples, the poster width × height pixels.
  if (std::uint64_t{width} * std::max(height, picture->height) > kMaxImagePixels) return std::nullopt;
  const RgbPicture scaled = area_average(*picture, width, height);
  exports::ByteVectorSink sink;
  if (!exports::encode_snapshot_jpeg(scaled.rgb, width, height, {}, kImagePosterQuality, sink)) return std::nullopt;
  const std::string_view bytes(reinterpret_cast<const char*>(sink.bytes.data()), sink.bytes.size());
  if (!write_file_atomic(poster, bytes)) return std::nullopt;
  return path_text(poster);
}

}  // namespace fw::library
