/*
 * Turns an image file into plain 8-bit RGB, picking a decoder by the file's extension alone. Each
 * of the five decoders opens or reads the file under the same byte cap, checks the declared size
 * with `sane_size`, and returns rows from top to bottom without padding. A failed decode yields an
 * empty optional. The libraries report failure by return value, except libjpeg, whose errors come
 * back through a jump.
 */
#include "library/poster_image_decode.h"

// clang-format off
#include <stdio.h>
#include <jpeglib.h>
// clang-format on
#include <gif_lib.h>
#include <png.h>
#include <setjmp.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/file_read.h"
#include "common/read_limits.h"
#include "library/bundle_values.h"

namespace fw::library {
namespace {

// Headers are measured before any pixel buffer is allocated.
bool sane_size(std::uint64_t width, std::uint64_t height) {
  // The sides are checked one by one before the product, because two huge values could wrap around
  // 64 bits and look small. A negative int from a caller turns into a huge unsigned number and
  // fails the same test.
  return width > 0 && height > 0 && width <= kMaxImagePixels && height <= kMaxImagePixels &&
         width * height <= kMaxImagePixels;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The regular file as a stdio stream, opened without blocking on a FIFO and refused above the cap.
std::unique_ptr<std::FILE, FileCloser> open_source(const std::filesystem::path& file) {
  auto opened = open_regular_file(file, kImageReadBytes);
  if (!opened) return nullptr;
  std::FILE* stream = ::fdopen(opened->fd(), "rb");
  // The stream owns the descriptor from here on, so `opened` must let go of it or it would be
  // closed twice. If `fdopen` failed, it stays with `opened`.
  if (stream != nullptr) opened->release();
  return std::unique_ptr<std::FILE, FileCloser>(stream);
}

// RGBA (any stride of 4) to RGB, alpha dropped.
RgbPicture from_rgba(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
  RgbPicture picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
  for (std::size_t i = 0, n = std::size_t{width} * height; i < n; ++i) {
    picture.rgb[i * 3] = rgba[i * 4];
    picture.rgb[i * 3 + 1] = rgba[i * 4 + 1];
    picture.rgb[i * 3 + 2] = rgba[i * 4 + 2];
  }
  return picture;
}

std::optional<RgbPicture> decode_png(const std::filesystem::path& file) {
  auto stream = open_source(file);
  if (!stream) return std::nullopt;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&image, stream.get())) return std::nullopt;
  // 8-bit RGBA without premultiplication; deeper samples are reduced, grey is expanded.
  image.format = PNG_FORMAT_RGBA;
  if (!sane_size(image.width, image.height)) {
    // A read that was begun but not finished holds libpng state, which `png_image_free` gives
    // back; a successful finish does so itself.
    png_image_free(&image);
    return std::nullopt;
  }
  // `PNG_IMAGE_SIZE` is computed from `format`, so the format has to be set before this: four
  // bytes per pixel. The 0 passed below asks for rows without padding.
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return from_rgba(rgba.data(), image.width, image.height);
}

// `manager` must stay the first member: libjpeg hands back a pointer to it, and `jpeg_error_exit`
// casts that pointer to the whole struct.
struct JpegErrors {
  jpeg_error_mgr manager;
  jmp_buf escape;
};

// libjpeg expects this handler not to return, and its default one ends the process. The jump goes
// back to the `setjmp` in `decode_jpeg_into` instead.
void jpeg_error_exit(j_common_ptr info) { longjmp(reinterpret_cast<JpegErrors*>(info->err)->escape, 1); }
void jpeg_quiet(j_common_ptr) {}

// The setjmp frame: `picture` lives in the caller's frame, so nothing here is left indeterminate by the
// jump back from libjpeg's error exit.
bool decode_jpeg_into(const std::string& bytes, RgbPicture& picture) {
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpeg_error_exit;
  errors.manager.output_message = jpeg_quiet;
  // Must precede `jpeg_create_decompress`, which can already report an error. The zeroed `info`
  // makes the destroy harmless even when creation did not get far.
  if (setjmp(errors.escape) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = JCS_RGB;  // grey and YCbCr both come out as RGB
  // The output size and component count are settled by this call, so the check comes after it. The
  // colour space has to be chosen before it; CMYK, which libjpeg does not convert to RGB, ends in
  // the error exit.
  jpeg_start_decompress(&info);
  if (info.output_components != 3 || !sane_size(info.output_width, info.output_height)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  picture.width = info.output_width;
  picture.height = info.output_height;
  picture.rgb.resize(std::size_t{picture.width} * picture.height * 3);
  // `jpeg_read_scanlines` advances `output_scanline`, which both ends the loop and places the row:
  // with width 9, row 2 starts at byte 54.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = picture.rgb.data() + std::size_t{info.output_scanline} * picture.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

std::optional<RgbPicture> decode_jpeg(const std::filesystem::path& file) {
  auto bytes = read_whole_file(file, kImageReadBytes);
  if (!bytes || bytes->empty()) return std::nullopt;
  RgbPicture picture;
  if (!decode_jpeg_into(*bytes, picture)) return std::nullopt;
  return picture;
}

std::optional<RgbPicture> decode_webp(const std::filesystem::path& file) {
  auto bytes = read_whole_file(file, kImageReadBytes);
  if (!bytes) return std::nullopt;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  int width = 0, height = 0;
  if (!WebPGetInfo(data, bytes->size(), &width, &height) || !sane_size(width, height)) return std::nullopt;
  RgbPicture picture{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  picture.rgb.resize(std::size_t(width) * height * 3);
  if (!WebPDecodeRGBInto(data, bytes->size(), picture.rgb.data(), picture.rgb.size(), width * 3)) return std::nullopt;
  return picture;
}

// The first frame's colour indices, de-interlaced; extensions before it are skipped. Only this frame
// is read, after its declared size passed the pixel cap.
bool read_first_gif_frame(GifFileType* gif, std::vector<GifPixelType>& raster) {
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
    if (type == TERMINATE_RECORD_TYPE) return false;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
      // The sub-blocks of an extension have to be read to the end, or the next record type would
      // be taken from the middle of them.
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
    const GifImageDesc& desc = gif->Image;
    if (!sane_size(desc.Width, desc.Height)) return false;
    const auto width = static_cast<std::size_t>(desc.Width);
    raster.assign(width * static_cast<std::size_t>(desc.Height), 0);
    const auto read_row = [&](int y) { return DGifGetLine(gif, raster.data() + width * y, desc.Width) != GIF_ERROR; };
    if (desc.Interlace) {
      // Interlaced rows are stored in four passes. For height 10 they arrive as 0, 8, then 4, then
      // 2, 6, then 1, 3, 5, 7, 9.
      static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < desc.Height; y += kStep[pass]) {
          if (!read_row(y)) return false;
        }
      }
    } else {
      for (int y = 0; y < desc.Height; ++y) {
        if (!read_row(y)) return false;
      }
    }
    return true;
  }
}

std::optional<RgbPicture> decode_gif(const std::filesystem::path& file) {
  auto opened = open_regular_file(file, kImageReadBytes);
  if (!opened) return std::nullopt;
  int error = 0;
  GifFileType* gif = DGifOpenFileHandle(opened->fd(), &error);
  if (gif == nullptr) return std::nullopt;
  opened->release();  // closed with the GIF
  std::unique_ptr<GifFileType, void (*)(GifFileType*)> owned(gif, [](GifFileType* g) { DGifCloseFile(g, nullptr); });
  if (!sane_size(gif->SWidth, gif->SHeight)) return std::nullopt;
  std::vector<GifPixelType> raster;
  if (!read_first_gif_frame(gif, raster)) return std::nullopt;
  const GifImageDesc& desc = gif->Image;
  // A frame's own colour table takes precedence over the one shared by the file.
  const ColorMapObject* colours = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  if (colours == nullptr) return std::nullopt;
  const auto width = static_cast<std::uint32_t>(gif->SWidth), height = static_cast<std::uint32_t>(gif->SHeight);
  // The picture covers the whole logical screen, which the frame may fill just in part; what it
  // leaves out stays black.
  RgbPicture picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3, 0)};
  for (int y = 0; y < desc.Height; ++y) {
    for (int x = 0; x < desc.Width; ++x) {
      const int px = desc.Left + x, py = desc.Top + y;
      // A frame may reach over the screen's edge; those pixels are dropped. On a screen 10 wide, x
      // 3, y 0 of a frame at left 2, top 1 is pixel (5, 1), stored from byte 45.
      if (px < 0 || py < 0 || px >= gif->SWidth || py >= gif->SHeight) continue;
      const int index = raster[static_cast<std::size_t>(y) * desc.Width + x];
      // An index past the end of the table leaves the pixel black instead of reading beyond it.
      if (index >= colours->ColorCount) continue;
      const GifColorType& c = colours->Colors[index];
      std::uint8_t* out = &picture.rgb[(static_cast<std::size_t>(py) * width + px) * 3];
      out[0] = c.Red;
      out[1] = c.Green;
      out[2] = c.Blue;
    }
  }
  return picture;
}

std::optional<RgbPicture> decode_tiff(const std::filesystem::path& file) {
  // With null handlers libtiff prints nothing. The setting holds for the whole process, not just
  // for this file.
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  auto opened = open_regular_file(file, kImageReadBytes);
  if (!opened) return std::nullopt;
  TIFF* tiff = TIFFFdOpen(opened->fd(), file.c_str(), "r");
  if (tiff == nullptr) return std::nullopt;
  opened->release();  // closed with the TIFF
  std::unique_ptr<TIFF, void (*)(TIFF*)> owned(tiff, TIFFClose);
  // A missing tag leaves its variable at 0, which `sane_size` refuses.
  std::uint32_t width = 0, height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  if (!sane_size(width, height)) return std::nullopt;
  std::vector<std::uint32_t> abgr(std::size_t{width} * height);
  // Asks for the top row first, whereas libtiff's default origin is the bottom left. The final 0
  // tells it to go on after a decoding error instead of stopping.
  if (!TIFFReadRGBAImageOriented(tiff, width, height, abgr.data(), ORIENTATION_TOPLEFT, 0)) return std::nullopt;
  RgbPicture picture{width, height, std::vector<std::uint8_t>(abgr.size() * 3)};
  for (std::size_t i = 0; i < abgr.size(); ++i) {
    picture.rgb[i * 3] = static_cast<std::uint8_t>(TIFFGetR(abgr[i]));
    picture.rgb[i * 3 + 1] = static_cast<std::uint8_t>(TIFFGetG(abgr[i]));
    picture.rgb[i * 3 + 2] = static_cast<std::uint8_t>(TIFFGetB(abgr[i]));
  }
  return picture;
}

}  // namespace

std::optional<RgbPicture> decode_poster_source(const std::filesystem::path& file) {
  const auto ext = name_extension(file.filename().string());
  if (!ext) return std::nullopt;
  std::string lower(*ext);
  for (char& c : lower) {
    // Folds ASCII letters without regard to the locale, so "JPG" and "jpg" reach the same decoder.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "png") return decode_png(file);
  if (lower == "jpg" || lower == "jpeg") return decode_jpeg(file);
  if (lower == "webp") return decode_webp(file);
  if (lower == "gif") return decode_gif(file);
  if (lower == "tif" || lower == "tiff") return decode_tiff(file);
  return std::nullopt;
}

}  // namespace fw::library
