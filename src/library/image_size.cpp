/*
 * Reads an image's dimensions through the decoder library for the format the caller names, without
 * decoding pixels. The entry point opens the file, passes ownership of the descriptor to a C
 * stream and hands that stream to one of three readers. The PNG and JPEG readers leave library
 * errors by a long jump back into their own frame, so their clean-up sits after the jump target
 * and runs on success and failure alike.
 */
#include "library/image_size.h"

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include "common/file_read.h"

namespace fw::library {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::optional<ImageSize> png_size(std::FILE* file) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  std::optional<ImageSize> size;
  // With no error handler given, libpng jumps back here on a bad file. Keep objects that need
  // destructors out of this block, as the jump would skip them.
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_info(png, info);
    size = ImageSize{png_get_image_width(png, info), png_get_image_height(png, info)};
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  return size;
}

// `manager` has to stay the first member: the error handler gets a pointer to it and casts that
// back to `JpegError` to find `jump`.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

std::optional<ImageSize> jpeg_size(std::FILE* file) {
  jpeg_decompress_struct jpeg{};
  JpegError error{};
  jpeg.err = jpeg_std_error(&error.manager);
  // libjpeg's own handler would end the process; this one returns to the `setjmp` below, and the
  // silent `output_message` keeps warnings off stderr.
  error.manager.error_exit = [](j_common_ptr common) { std::longjmp(reinterpret_cast<JpegError*>(common->err)->jump, 1); };
  error.manager.output_message = [](j_common_ptr) {};
  std::optional<ImageSize> size;
  if (setjmp(error.jump) == 0) {
    jpeg_create_decompress(&jpeg);
    jpeg_stdio_src(&jpeg, file);
    if (jpeg_read_header(&jpeg, TRUE) == JPEG_HEADER_OK) size = ImageSize{jpeg.image_width, jpeg.image_height};
  }
  jpeg_destroy_decompress(&jpeg);
  return size;
}

std::optional<ImageSize> webp_size(std::FILE* file) {
  std::vector<std::uint8_t> head(4096);
  // Shrinks to the bytes really read, so a shorter file is not judged with zero padding behind it.
  head.resize(std::fread(head.data(), 1, head.size(), file));
  int width = 0, height = 0;
  if (!WebPGetInfo(head.data(), head.size(), &width, &height)) return std::nullopt;
  return ImageSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

}  // namespace

std::optional<ImageSize> read_image_size(const std::filesystem::path& path, ImageFormat format) {
  // Only a regular file: a FIFO in the library is passed over without blocking the scan.
  auto opened = open_regular_file(path);
  if (!opened) return std::nullopt;
  File file(::fdopen(opened->fd(), "rb"));
  if (!file) return std::nullopt;
  // Released only after `fdopen` succeeded: earlier, a failure would leave the descriptor without
  // an owner; without it, two owners would close the same descriptor.
  opened->release();  // closed with the stream
  switch (format) {
    case ImageFormat::Png: return png_size(file.get());
    case ImageFormat::Jpeg: return jpeg_size(file.get());
    case ImageFormat::Webp: return webp_size(file.get());
  }
  return std::nullopt;
}

}  // namespace fw::library
