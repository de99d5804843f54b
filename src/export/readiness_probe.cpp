/*
 * Reads a frame number painted as light and dark cells at the top of a BGRA capture and, when it
 * is the expected one, cuts that band off so that the picture remains. The decoding entry point
 * hands its buffer to the cropping one, which asks the reader for the number and then either
 * erases the band or builds a mismatch text, with an optional dump. Sizes given by the caller pass
 * overflow-checked arithmetic before pixels are read. Nothing is kept between calls, but an
 * environment variable, read at each mismatch, decides about the dump.
 */
#include "export/readiness_probe.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "common/atomic_file.h"
#include "common/console_lines.h"
#include "common/paths.h"

namespace fw::exports {
namespace {

constexpr std::size_t kCells = 32;
// A mean of exactly 128 counts as a 1.
constexpr double kOneThreshold = 128.0;

// a × b, or none on overflow.
std::optional<std::size_t> times(std::size_t a, std::size_t b) {
  std::size_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
  return out;
}

std::optional<std::size_t> plus(std::size_t a, std::size_t b) {
  std::size_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return std::nullopt;
  return out;
}

// True when the buffer holds `rows` full rows of `width` pixels.
bool holds_rows(std::span<const std::uint8_t> pixels, std::size_t width, std::size_t rows) {
  // A product that overflows counts as not held, so a huge row count cannot wrap to a small byte
  // count and pass.
  const auto pixel_count = times(width, rows);
  const auto bytes = pixel_count ? times(*pixel_count, 4) : std::nullopt;
  return bytes && pixels.size() >= *bytes;
}

// Rec. 709 weights on the stored values, without linearising them. They add up to 1, so the result
// stays on the 0 to 255 scale.
double luma(const std::uint8_t* bgra) {
  return 0.2126 * static_cast<double>(bgra[2]) + 0.7152 * static_cast<double>(bgra[1]) +
         0.0722 * static_cast<double>(bgra[0]);
}

// Needs a width above 0, as width - 1 would wrap; both callers return early on 0.
std::size_t cell_center(std::size_t width, std::size_t cell) {
  // ⌊W × (2i + 1) / 64⌋ without overflowing for any width that has a row in memory.
  const std::size_t odd = 2 * cell + 1;
  // Width 100, cell 5: 1 × 11 + 36 × 11 / 64 = 11 + 6 = 17, the same as 1100 / 64.
  const std::size_t center = (width / 64) * odd + (width % 64) * odd / 64;
  return std::min(center, width - 1);
}

const std::uint8_t* pixel_at(std::span<const std::uint8_t> pixels, std::size_t width, std::size_t x, std::size_t y) {
  return pixels.data() + (y * width + x) * 4;
}

// The mismatch text's rows: y<row>=<32 bits> from the single pixel at each cell's centre.
std::string probe_rows_text(std::span<const std::uint8_t> pixels, std::size_t width, std::size_t height,
                            std::size_t probe_rows) {
  if (width == 0) return {};
  const std::size_t rows = plus(probe_rows, height).value_or(SIZE_MAX);
  const std::size_t last = rows == 0 ? 0 : rows - 1;
  // With 18 probe rows and a height of 1080 these are rows 0, 9, 17 and 1079, counted from the top
  // of the capture, band included. Small sizes can name a row twice.
  const std::size_t wanted[] = {0, probe_rows / 2, probe_rows == 0 ? 0 : probe_rows - 1, height == 0 ? 0 : height - 1};
  std::string out;
  for (std::size_t row : wanted) {
    row = std::min(row, last);
    // A short buffer shortens the text instead of being read past its end.
    if (!holds_rows(pixels, width, row + 1)) continue;
    std::string bits;
    for (std::size_t cell = 0; cell < kCells; ++cell)
      bits += luma(pixel_at(pixels, width, cell_center(width, cell), row)) >= kOneThreshold ? '1' : '0';
    if (!out.empty()) out += ' ';
    out += fmt::format("y{}={}", row, bits);
  }
  return out;
}

bool dump_enabled() {
  const char* value = std::getenv("FRAMEWELL_READINESS_PROBE_DUMP");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

std::optional<std::uint32_t> read_readiness_probe(std::span<const std::uint8_t> snapshot, std::size_t width,
                                                  std::size_t height, std::size_t probe_rows) {
  if (width == 0 || probe_rows == 0) return std::nullopt;
  const auto rows = plus(probe_rows, height);
  if (!rows || !holds_rows(snapshot, width, *rows)) return std::nullopt;
  // Two thirds down the band: 18 probe rows give centre 12 and sample rows 11 to 13. The size
  // check above has bounded probe_rows, so doubling it cannot overflow.
  const std::size_t center_row = std::min(2 * probe_rows / 3, *rows - 1);
  const std::size_t first_row = center_row == 0 ? 0 : center_row - 1;
  const std::size_t last_row = std::min(center_row + 1, *rows - 1);
  std::uint32_t bits = 0;
  for (std::size_t cell = 0; cell < kCells; ++cell) {
    const std::size_t center = cell_center(width, cell);
    // Up to 3 × 3 pixels are averaged per cell to even out noise. At the left and right edges the
    // window shrinks, which is why the pixels are counted.
    const std::size_t first_column = center == 0 ? 0 : center - 1;
    const std::size_t last_column = std::min(center + 1, width - 1);
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t y = first_row; y <= last_row; ++y)
      for (std::size_t x = first_column; x <= last_column; ++x) {
        sum += luma(pixel_at(snapshot, width, x, y));
        ++count;
      }
    // The leftmost cell becomes bit 0, so the number is read with its lowest bit on the left.
    if (sum / static_cast<double>(std::max<std::size_t>(count, 1)) >= kOneThreshold) bits |= 1u << cell;
  }
  if ((bits & 0xF) != 0b0101) return std::nullopt;  // bit 0 is 1, bit 1 is 0, bit 2 is 1, bit 3 is 0
  const std::uint32_t value = (bits >> 4) & kProbeFrameMask;
  const std::uint32_t check = bits >> 24;
  // The check folds in the low 16 bits of the number. For 1234 = 0x4D2, 0xD2 ^ 0x04 is 0xD6; with
  // the check byte 0x73 that gives 0xA5.
  if (((value & 0xFF) ^ ((value >> 8) & 0xFF) ^ check) != 0xA5) return std::nullopt;
  return value;
}

std::expected<void, std::string> crop_readiness_probe(std::vector<std::uint8_t>& snapshot, std::size_t width,
                                                      std::size_t height, std::size_t probe_rows,
                                                      std::uint64_t expected_frame) {
  if (probe_rows == 0) return {};
  // Only 20 bits are painted, so frame 1048581 must read as 5.
  const std::uint64_t expected = expected_frame & kProbeFrameMask;
  const std::optional<std::uint32_t> decoded = read_readiness_probe(snapshot, width, height, probe_rows);
  if (decoded && *decoded == expected) {
    // All sizes are worked out before the buffer changes, so an error return here leaves it as it
    // was.
    const auto band_pixels = times(width, probe_rows);
    const auto start = band_pixels ? times(*band_pixels, 4) : std::nullopt;
    if (!start) return std::unexpected(std::string("Readiness probe crop overflow"));
    const auto picture_pixels = times(width, height);
    const auto length = picture_pixels ? times(*picture_pixels, 4) : std::nullopt;
    if (!length) return std::unexpected(std::string("Render frame crop overflow"));
    const auto end = plus(*start, *length);
    if (!end) return std::unexpected(std::string("Render frame crop overflow"));
    if (snapshot.size() < *end)
      return std::unexpected(fmt::format("Readiness probe crop buffer too small: {} < {}", snapshot.size(), *end));
    // The picture moves up within the capture's own buffer.
    snapshot.erase(snapshot.begin(), snapshot.begin() + static_cast<std::ptrdiff_t>(*start));
    // Drops whatever follows the picture, since the reader also accepts buffers longer than the
    // band and picture need.
    snapshot.resize(*length);
    return {};
  }
  if (dump_enabled()) {
    // The snapshot is still uncut here, so the dump shows the band as well as the picture.
    if (const auto rows = plus(probe_rows, height)) write_readiness_probe_dump(snapshot, width, *rows, expected_frame);
  }
  return std::unexpected(fmt::format("readiness probe mismatch: expected source frame {}, decoded {}, {}",
                                     expected_frame, decoded ? fmt::format("Some({})", *decoded) : "None",
                                     probe_rows_text(snapshot, width, height, probe_rows)));
}

std::expected<std::vector<std::uint8_t>, std::string> decode_readiness_probe(std::vector<std::uint8_t> snapshot,
                                                                             std::size_t width, std::size_t height,
                                                                             std::size_t probe_rows,
                                                                             std::uint64_t expected_frame) {
  // The buffer belongs to this call and is lost on a mismatch. A caller that wants to retry with
  // the same capture uses the in-place version.
  if (auto cropped = crop_readiness_probe(snapshot, width, height, probe_rows, expected_frame); !cropped)
    return std::unexpected(std::move(cropped.error()));
  return snapshot;
}

void write_readiness_probe_dump(std::span<const std::uint8_t> snapshot, std::size_t width, std::size_t rows,
                                std::uint64_t expected_frame) {
  if (width == 0 || rows == 0 || !holds_rows(snapshot, width, rows)) return;
  std::string image = fmt::format("P6\n{} {}\n255\n", width, rows);
  // Cannot overflow: holds_rows has already found four times this product to fit.
  const std::size_t pixels = width * rows;
  image.reserve(image.size() + pixels * 3);
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = snapshot.data() + i * 4;
    image.push_back(static_cast<char>(p[2]));
    image.push_back(static_cast<char>(p[1]));
    image.push_back(static_cast<char>(p[0]));
  }
  const std::string path =
      (paths::temp_dir() / fmt::format("framewell-readiness-probe-frame-{}.ppm", expected_frame)).string();
  // Written beside and renamed over: an earlier file (or a link planted in a shared folder) is
  // replaced, never written through.
  const auto written = write_file_atomic(path, image);
  const std::string failure = written ? std::string() : written.error();
  if (failure.empty()) {
    warn(fmt::format("[readiness-probe] wrote debug dump {}\n", path));
  } else {
    warn(fmt::format("[readiness-probe] failed to write debug dump {}: {}\n", path, failure));
  }
}

}  // namespace fw::exports
