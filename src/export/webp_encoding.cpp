// Lossless WebP encoder: libwebp makes the VP8L bitstream (RGB kept exactly, also under alpha 0);
// the container around it is written here so that its layout is fixed: the simple form without a
// profile, VP8X (flags 0x30: alpha, ICC) + ICCP + VP8L with one.
#include <array>
#include <cstring>

#include <webp/encode.h>

#include "export/encoder_support.h"
#include "export/image_encoding.h"

namespace fw::exports {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Codes without a case of their own, VP8_ENC_OK included, end in the default text, so the result
// is never null.
const char* encoder_error_text(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_ENC_ERROR_NULL_PARAMETER:
      return "missing parameter";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION:
      return "invalid configuration";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "bad picture dimension";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
      return "partition overflow";
    case VP8_ENC_ERROR_BAD_WRITE:
      return "bitstream write failed";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "file too big";
    case VP8_ENC_ERROR_USER_ABORT:
      return "aborted";
    default:
      return "unknown libwebp error";
  }
}

// Puts the bytes together by hand, so neither host byte order nor alignment matters; four bytes
// must be readable. 2C 01 00 00 gives 300. Widening each byte before its shift keeps the top one
// out of the sign bit of an int.
std::uint32_t read_le32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}

// Stores the low `bytes` bytes, lowest first, and drops anything above them: 799 in three bytes
// becomes 1F 03 00.
void put_le(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Owns libwebp's output buffer.
struct WebpOutput {
  WebPMemoryWriter writer;
  WebpOutput() { WebPMemoryWriterInit(&writer); }
  ~WebpOutput() { WebPMemoryWriterClear(&writer); }
  // A copy would hold the same `mem` pointer and free it a second time.
  WebpOutput(const WebpOutput&) = delete;
  WebpOutput& operator=(const WebpOutput&) = delete;
};

// The VP8L payload of `image` (borrowed from `output`), or the cause.
std::expected<Bytes, std::string> encode_vp8l(const RgbaImage& image, WebpOutput& output) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) return std::unexpected(std::string{"libwebp version mismatch"});
  config.lossless = 1;
  config.exact = 1;
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return std::unexpected(std::string{"libwebp version mismatch"});
  // Has the import below fill the ARGB plane; the YUV form would already lose colour before the
  // lossless coder ran.
  picture.use_argb = 1;
  // The casts rely on the caller having checked both sides against kMaxWebpSide.
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.writer = WebPMemoryWrite;
  // WebPMemoryWrite appends to the WebPMemoryWriter it finds in custom_ptr, so the two settings
  // belong together.
  picture.custom_ptr = &output.writer;
  // The stride of width * 4 means rows without gaps. If the import fails, the encoder is not run
  // and error_code tells of the import.
  const bool ok = WebPPictureImportRGBA(&picture, image.pixels.data(), static_cast<int>(image.width * 4)) &&
                  WebPEncode(&config, &picture);
  const WebPEncodingError error = picture.error_code;
  // Freed before `ok` is examined, so both results release the picture. The encoded bytes are in
  // output.writer and outlive it.
  WebPPictureFree(&picture);
  if (!ok) return std::unexpected(std::string{encoder_error_text(error)});

  // libwebp writes the simple form for a lossless picture without metadata: RIFF, WEBP, VP8L.
  const std::uint8_t* file = output.writer.mem;
  const std::size_t size = output.writer.size;
  // 20 bytes are the RIFF header (12), the chunk name (4) and its length (4). Testing the size
  // first keeps the compares and the read at offset 16 inside the buffer.
  if (size < 20 || std::memcmp(file, "RIFF", 4) != 0 || std::memcmp(file + 8, "WEBPVP8L", 8) != 0) {
    return std::unexpected(std::string{"libwebp wrote an unexpected container"});
  }
  // The length leaves out the pad byte: a 301-byte payload sits in a 322-byte file, and 301 <= 302
  // passes.
  const std::uint32_t length = read_le32(file + 16);
  if (length > size - 20) return std::unexpected(std::string{"libwebp wrote a truncated VP8L chunk"});
  return Bytes{file + 20, length};
}

// RIFF chunks start at even offsets, so an odd payload takes one more byte: 301 gives 302, 300
// stays.
std::size_t padded(std::size_t length) { return length + (length & 1); }

}  // namespace

// All encoding and size checks come before the first write, so a failure there leaves `out`
// untouched; a failing write can leave a partial file behind.
std::expected<void, std::string> encode_snapshot_webp(const RgbaImage& image, std::span<const std::uint8_t> icc_profile,
                                                      ByteSink& out) {
  if (auto checked = check_pixel_buffer(image.pixels, image.width, image.height, 4); !checked) {
    return std::unexpected("WEBP encode failed: " + checked.error());
  }
  if (auto checked = check_side_limit(image.width, image.height, kMaxWebpSide); !checked) {
    return std::unexpected("WEBP encode failed: " + checked.error());
  }
  // The RIFF size field is 32 bits; the bitstream needs room besides the profile.
  if (icc_profile.size() > 0xFFFFFFFFu / 2) return std::unexpected(std::string{"WebP ICC profile failed: profile too large"});

  // Has to live until the last write, since `bitstream` only points into its buffer.
  WebpOutput output;
  const auto bitstream = encode_vp8l(image, output);
  if (!bitstream) return std::unexpected("WEBP encode failed: " + bitstream.error());
  // Counts what follows the RIFF size field, from "WEBP" on; 18 is the VP8X header plus its 10
  // bytes. A 301-byte bitstream gives 4 + 8 + 302 = 314, and 840 with a 500-byte profile.
  const std::size_t body = icc_profile.empty() ? 4 + 8 + padded(bitstream->size())
                                               : 4 + 18 + 8 + padded(icc_profile.size()) + 8 + padded(bitstream->size());
  if (body > 0xFFFFFFFFu - 1) return std::unexpected(std::string{"WEBP encode failed: file too large"});

  std::array<std::uint8_t, 12> riff{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
  put_le(riff.data() + 4, static_cast<std::uint32_t>(body), 4);
  const auto write_all = [&](Bytes bytes) -> std::expected<void, std::string> {
    if (auto written = out.write(bytes); !written) return std::unexpected("WEBP encode failed: " + written.error());
    return {};
  };
  // The array of five takes a four-letter literal with its terminator, of which four bytes are
  // copied. The size field holds the unpadded length, though the pad byte is written too.
  const auto write_chunk = [&](const char (&name)[5], Bytes payload) -> std::expected<void, std::string> {
    std::array<std::uint8_t, 8> header{};
    std::memcpy(header.data(), name, 4);
    put_le(header.data() + 4, static_cast<std::uint32_t>(payload.size()), 4);
    static constexpr std::uint8_t kPad = 0;
    if (auto written = write_all(header); !written) return written;
    if (auto written = write_all(payload); !written) return written;
    if (payload.size() % 2 != 0) return write_all(Bytes{&kPad, 1});
    return {};
  };

  if (auto written = write_all(riff); !written) return written;
  if (!icc_profile.empty()) {
    std::array<std::uint8_t, 10> vp8x{0x30, 0, 0, 0};
    // The canvas sides are stored less one in 24 bits each, so a width of 800 is written as 799.
    put_le(vp8x.data() + 4, image.width - 1, 3);
    put_le(vp8x.data() + 7, image.height - 1, 3);
    // The container format wants VP8X first and the profile ahead of the image data.
    if (auto written = write_chunk("VP8X", vp8x); !written) return written;
    if (auto written = write_chunk("ICCP", icc_profile); !written) return written;
  }
  return write_chunk("VP8L", *bitstream);
}

}  // namespace fw::exports
