/*
 * Turns raw BGRA pixels into a shared picture by compressing them to JPEG in memory and at once
 * decompressing the result. make_freeze_picture runs encode, then decode, and returns null if its
 * arguments are unusable or either step fails. A fatal libjpeg error in either step jumps back to
 * the setjmp of the function that made the call, which releases the codec and returns false. Calls
 * share no state, because the codec structs are locals.
 */
#include "freeze_frame/freeze_picture.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace fw::native {
namespace {

// libjpeg reports fatal errors through error_exit; this one jumps back instead of exiting.
struct JpegError {
  // Has to stay the first member: info.err points here, and jump_out casts that pointer back to
  // the whole JpegError to reach jump.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void jump_out(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void stay_quiet(j_common_ptr) {}

bool encode(const std::uint8_t* bgra, int width, int height, std::vector<std::uint8_t>& out) {
  jpeg_compress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jump_out;
  error.manager.output_message = stay_quiet;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Armed before jpeg_create_compress, since that call can already report a fatal error; info
  // starts zeroed, so destroying it that early does nothing.
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 4;
  info.in_color_space = JCS_EXT_BGRA;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kFreezeFrameJpegQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  while (info.next_scanline < info.image_height) {
    JSAMPROW line = const_cast<JSAMPROW>(bgra + info.next_scanline * row);
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The size is final only after jpeg_finish_compress. jpeg_mem_dest allocates the buffer with
  // malloc and leaves freeing it to the caller, so the bytes are copied out first.
  out.assign(buffer, buffer + size);
  std::free(buffer);
  return !out.empty();
}

bool decode(const std::vector<std::uint8_t>& jpeg, FreezePicture& picture) {
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jump_out;
  error.manager.output_message = stay_quiet;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  // Goes between the two calls: jpeg_read_header sets a default output colour space, and
  // jpeg_start_decompress fixes the one in use.
  info.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&info);
  picture.width = static_cast<int>(info.output_width);
  picture.height = static_cast<int>(info.output_height);
  const std::size_t row = static_cast<std::size_t>(picture.width) * 4;
  picture.bgra.assign(row * static_cast<std::size_t>(picture.height), 0);
  while (info.output_scanline < info.output_height) {
    JSAMPROW line = picture.bgra.data() + info.output_scanline * row;
    jpeg_read_scanlines(&info, &line, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

bool freeze_frame_arguments_valid(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                  std::int32_t length) {
  if (pixels == nullptr || width <= 0 || height <= 0 || length < 0) return false;
  // Widened before multiplying. Even two sizes of 2^31 - 1 give (2^32 - 2)^2, which still fits in
  // 64 bits.
  const std::uint64_t needed = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
  return needed <= static_cast<std::uint64_t>(length);
}

std::shared_ptr<const FreezePicture> make_freeze_picture(const std::uint8_t* bgra, int width, int height) {
  if (bgra == nullptr || width <= 0 || height <= 0) return nullptr;
  std::vector<std::uint8_t> jpeg;
  if (!encode(bgra, width, height, jpeg)) return nullptr;
  auto picture = std::make_shared<FreezePicture>();
  if (!decode(jpeg, *picture)) return nullptr;
  return picture;
}

}  // namespace fw::native
