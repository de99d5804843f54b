/*
 * Encodes RGBA bytes as a complete PNG in memory. The dimensions and the buffer length are checked
 * first, then all rows are compressed into one zlib stream, and finally the signature and the
 * IHDR, IDAT and IEND chunks are put together. Failures come back as texts, and nothing is kept
 * between calls.
 */
#include "capture/png_writer.h"

#include <fmt/format.h>
#include <zlib.h>

namespace fw::capture {
namespace {

// PNG stores integers with the highest byte first: 1512 becomes 00 00 05 E8.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_chunk(std::vector<std::uint8_t>& out, const char type[4], std::span<const std::uint8_t> data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  // The length field counts the data alone, while the checksum covers type and data, so the start
  // is taken after the length is written. For IHDR the length is 13 and the checksum runs over 17
  // bytes.
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
  put_u32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_rgba_png(std::uint32_t width, std::uint32_t height,
                                                                      std::span<const std::uint8_t> pixels) {
  constexpr std::uint32_t kMaxSide = 0x7FFFFFFFu;
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    return std::unexpected(fmt::format("PNG header error: invalid image dimensions {}x{}", width, height));
  }
  // 64-bit arithmetic is enough here: with both sides at their maximum, the product still stays
  // below 2^64.
  const std::uint64_t row = static_cast<std::uint64_t>(width) * 4;
  const std::uint64_t expected = row * height;
  if (pixels.size() != expected) {
    return std::unexpected(
        fmt::format("PNG write error: image data is {} bytes, expected {} for {}x{}", pixels.size(), expected, width, height));
  }

  // Filter type 0 on every row, deflated in one stream.
  z_stream stream{};
  if (deflateInit(&stream, 6) != Z_OK) return std::unexpected(std::string("PNG write error: cannot start compression"));
  std::vector<std::uint8_t> idat;
  // Each row adds one filter byte, so a 2×2 image compresses 16 + 2 = 18 bytes. The result is only
  // a starting size, as pump enlarges the buffer when needed.
  idat.resize(deflateBound(&stream, static_cast<uLong>(std::min<std::uint64_t>(expected + height, 1u << 30))) + 64);
  std::size_t written = 0;
  // Feeds one piece of input and collects what deflate produces. The output pointer is set again
  // in each round because resizing can move the buffer. A full output window means that more may
  // be pending, so the loop goes on even when the input is used up; with Z_FINISH it runs until
  // the stream ends.
  auto pump = [&](const std::uint8_t* data, std::size_t size, int flush) -> bool {
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    do {
      if (idat.size() - written < 65536) idat.resize(idat.size() * 2 + 65536);
      stream.next_out = idat.data() + written;
      stream.avail_out = static_cast<uInt>(std::min<std::size_t>(idat.size() - written, 1u << 30));
      const uInt before = stream.avail_out;
      const int status = deflate(&stream, flush);
      // Z_BUF_ERROR is let through: it only says that this round could make no progress, as when
      // nothing was pending after an exactly filled window.
      if (status == Z_STREAM_ERROR) return false;
      written += before - stream.avail_out;
      if (flush == Z_FINISH && status == Z_STREAM_END) return true;
    } while (stream.avail_in > 0 || (flush == Z_FINISH) || stream.avail_out == 0);
    return true;
  };
  const std::uint8_t filter = 0;
  bool ok = true;
  for (std::uint32_t y = 0; y < height && ok; ++y) {
    ok = pump(&filter, 1, Z_NO_FLUSH) && pump(pixels.data() + y * row, row, Z_NO_FLUSH);
  }
  ok = ok && pump(nullptr, 0, Z_FINISH);
  // Runs before the result is tested, so zlib's memory is released after a failure as well.
  deflateEnd(&stream);
  if (!ok) return std::unexpected(std::string("PNG write error: compression failed"));
  idat.resize(written);

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  put_u32(header, width);
  put_u32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // depth 8, RGBA, deflate, adaptive filters, no interlace
  put_chunk(png, "IHDR", header);
  // Chunks hold at most 2^31 − 1 bytes; large images take several IDAT chunks.
  constexpr std::size_t kChunk = 1u << 30;
  // Decoders join the data of consecutive IDAT chunks, so the stream may be cut at any byte. 2.5
  // GiB would give chunks of 1, 1 and 0.5 GiB.
  for (std::size_t at = 0; at < idat.size() || at == 0; at += kChunk) {
    put_chunk(png, "IDAT", std::span<const std::uint8_t>(idat).subspan(at, std::min(kChunk, idat.size() - at)));
    if (idat.empty()) break;
  }
  put_chunk(png, "IEND", {});
  return png;
}

}  // namespace fw::capture
