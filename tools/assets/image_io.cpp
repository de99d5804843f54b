/*
 * Encodes 8-bit pixel buffers to PNG, JPEG and WebP and decodes them again, turning each library's
 * way of failing into an error string. The writers first compare the buffer with its stated size,
 * so a mismatched picture leaves an existing file untouched. PNG and JPEG rows are streamed to an
 * open stdio file, while WebP is encoded in memory and the file opened only once that has worked.
 * The libpng writer and libjpeg report errors by longjmp, so those functions set a jump point
 * before coding starts and destroy the library state on both ways out.
 */
#include "image_io.h"

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace fw::assets {
namespace {

// Closes the stream on every return path. The result of fclose is dropped here, so the PNG and
// JPEG writers flush and check the stream themselves before they report success.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::expected<File, std::string> open(const std::filesystem::path& path, const char* mode) {
  File f(std::fopen(path.c_str(), mode));
  if (!f) return std::unexpected("open " + path.string() + ": " + std::strerror(errno));
  return f;
}

// An empty file gives an empty vector rather than an error; the decoder that gets it then refuses
// it.
std::expected<std::vector<std::uint8_t>, std::string> slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("open " + path.string() + ": cannot read");
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The writers step through `bytes` by width x channels without looking at its size, so the size
// has to match exactly: 2 x 2 RGB needs 12 bytes, and 13 are refused as well as 11. The cast makes
// the product a size_t instead of an int.
std::expected<void, std::string> check(const Pixels& p) {
  if (p.width <= 0 || p.height <= 0 || (p.channels != 3 && p.channels != 4) ||
      p.bytes.size() != std::size_t(p.width) * p.height * p.channels) {
    return std::unexpected("pixels: wrong size");
  }
  return {};
}

}  // namespace

std::expected<void, std::string> write_png(const std::filesystem::path& path, const Pixels& pixels) {
  if (auto ok = check(pixels); !ok) return ok;
  auto file = open(path, "wb");
  if (!file) return std::unexpected(file.error());
  // Null handlers select libpng's defaults, which print the message to stderr and then jump to the
  // setjmp point below.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // `info` is null when either allocation failed, and png_destroy_write_struct accepts a null
  // `png`, so one branch covers both cases.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return std::unexpected("write " + path.string() + ": out of memory");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::unexpected("write " + path.string() + ": libpng failed");
  }
  png_init_io(png, file->get());
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, pixels.width, pixels.height, 8,
               pixels.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t stride = std::size_t(pixels.width) * pixels.channels;
  for (int y = 0; y < pixels.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(pixels.bytes.data() + stride * y));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // stdio may still hold the tail of the file, so a full disk can show up only in this flush.
  if (std::fflush(file->get()) != 0) return std::unexpected("write " + path.string() + ": " + std::strerror(errno));
  return {};
}

namespace {

// `mgr` has to stay the first member: libjpeg hands back only a pointer to it, and jpeg_fail casts
// that pointer to the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which would end the process. An error_exit must not return
// to the library, so it stores the message for the caller and jumps.
void jpeg_fail(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->text);
  std::longjmp(error->jump, 1);
}

}  // namespace

std::expected<void, std::string> write_jpeg(const std::filesystem::path& path, const Pixels& pixels, int quality) {
  if (auto ok = check(pixels); !ok) return ok;
  // Tested before the file is opened, so refused RGBA pixels do not truncate anything.
  if (pixels.channels != 3) return std::unexpected("write " + path.string() + ": JPEG needs RGB");
  auto file = open(path, "wb");
  if (!file) return std::unexpected(file.error());
  jpeg_compress_struct info{};
  JpegError error{};
  // jpeg_std_error fills in the whole handler table, so error_exit can be replaced only after it.
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = jpeg_fail;
  // Set before jpeg_create_compress because that call can fail too; the zeroed `info` keeps the
  // destroy call valid even then.
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    return std::unexpected("write " + path.string() + ": " + error.text);
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file->get());
  info.image_width = JDIMENSION(pixels.width);
  info.image_height = JDIMENSION(pixels.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults are derived from in_color_space, which must be set by now. Quality and
  // optimize_coding come afterwards because this call would overwrite them.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  info.optimize_coding = TRUE;
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = std::size_t(pixels.width) * 3;
  // libjpeg advances next_scanline itself with each row it takes. Its signature lacks const, hence
  // the cast; the row is only read.
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.bytes.data() + stride * info.next_scanline);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  if (std::fflush(file->get()) != 0) return std::unexpected("write " + path.string() + ": " + std::strerror(errno));
  return {};
}

std::expected<void, std::string> write_webp(const std::filesystem::path& path, const Pixels& pixels, float quality) {
  if (auto ok = check(pixels); !ok) return ok;
  WebPConfig config;
  if (!WebPConfigPreset(&config, WEBP_PRESET_PICTURE, quality)) return std::unexpected("webp: bad version");
  // Both settings follow the preset call, which fills the whole config. Methods run from 0 (fast)
  // to 6 (small).
  config.method = 3;
  config.thread_level = 0;
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return std::unexpected("webp: bad version");
  picture.width = pixels.width;
  picture.height = pixels.height;
  // Selects YUV planes, which the lossy encoder works on. The import below converts according to
  // this flag, so it has to be set first.
  picture.use_argb = 0;
  const int stride = pixels.width * pixels.channels;
  const int imported = pixels.channels == 4 ? WebPPictureImportRGBA(&picture, pixels.bytes.data(), stride)
                                            : WebPPictureImportRGB(&picture, pixels.bytes.data(), stride);
  if (!imported) {
    WebPPictureFree(&picture);
    return std::unexpected("write " + path.string() + ": out of memory");
  }
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const bool encoded = WebPEncode(&config, &picture) != 0;
  const int code = picture.error_code;
  WebPPictureFree(&picture);
  // Releases the encoder's output on each return below, the failed encode included. That buffer
  // belongs to the writer, not to the picture freed above.
  std::unique_ptr<WebPMemoryWriter, void (*)(WebPMemoryWriter*)> hold(&writer, WebPMemoryWriterClear);
  if (!encoded) return std::unexpected("write " + path.string() + ": webp error " + std::to_string(code));
  // A failed open or write stays in the stream state, so the single flush test below catches
  // either.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(writer.mem), std::streamsize(writer.size));
  if (!out.flush()) return std::unexpected("write " + path.string() + ": cannot write");
  return {};
}

std::expected<Pixels, std::string> read_png(const std::filesystem::path& path) {
  auto bytes = slurp(path);
  if (!bytes) return std::unexpected(bytes.error());
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes->data(), bytes->size())) {
    return std::unexpected("read " + path.string() + ": " + image.message);
  }
  // Makes libpng convert palette, grey and 16-bit pictures to RGBA. PNG_IMAGE_SIZE computes from
  // this format, so the order matters.
  image.format = PNG_FORMAT_RGBA;
  Pixels out{int(image.width), int(image.height), 4, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::unexpected("read " + path.string() + ": " + image.message);
  }
  return out;
}

std::expected<Pixels, std::string> read_jpeg(const std::filesystem::path& path) {
  auto file = open(path, "rb");
  if (!file) return std::unexpected(file.error());
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = jpeg_fail;
  // Built ahead of setjmp, since longjmp must not leave the scope of an object that has a
  // destructor.
  Pixels out;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return std::unexpected("read " + path.string() + ": " + error.text);
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file->get());
  jpeg_read_header(&info, TRUE);
  // jpeg_read_header picks an output colour space from the file, so the choice has to follow it.
  // The output size below is known only after jpeg_start_decompress.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out.width = int(info.output_width);
  out.height = int(info.output_height);
  out.channels = 3;
  out.bytes.resize(std::size_t(out.width) * out.height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.bytes.data() + std::size_t(info.output_scanline) * out.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return out;
}

std::expected<Pixels, std::string> read_webp(const std::filesystem::path& path) {
  auto bytes = slurp(path);
  if (!bytes) return std::unexpected(bytes.error());
  int w = 0, h = 0;
  std::uint8_t* rgba = WebPDecodeRGBA(bytes->data(), bytes->size(), &w, &h);
  if (!rgba) return std::unexpected("read " + path.string() + ": not a WebP picture");
  // The pixels are copied because the decoder's buffer has to go back through WebPFree.
  Pixels out{w, h, 4, std::vector<std::uint8_t>(rgba, rgba + std::size_t(w) * h * 4)};
  WebPFree(rgba);
  return out;
}

}  // namespace fw::assets
