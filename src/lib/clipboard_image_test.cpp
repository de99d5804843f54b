#include "lib/clipboard_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webp/encode.h>

#include <fstream>
#include <string>
#include <vector>

namespace fw {
namespace {

namespace fs = std::filesystem;

// A 2x1 image: one opaque red pixel, one half-transparent blue one.
const std::vector<std::uint8_t> kPixels = {255, 0, 0, 255, 0, 0, 255, 128};

std::string pixbuf_bytes(const char* type) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(kPixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, 2, 1, 8, nullptr, nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr)) << type;
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

std::string webp_bytes() {
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(kPixels.data(), 2, 1, 8, &out);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  WebPFree(out);
  return bytes;
}

// The four formats decode by their content (whatever the file name says); others are refused.
TEST(DecodeImageFile, TakesPngJpegTiffAndWebpByContent) {
  const fs::path file = fs::temp_directory_path() / ("fw-clip-decode-" + std::to_string(::getpid()) + ".img");
  const struct {
    const char* name;
    std::string bytes;
    bool exact;  // lossless formats keep every pixel
  } cases[] = {
      {"png", pixbuf_bytes("png"), true},
      {"tiff", pixbuf_bytes("tiff"), false},  // stored with premultiplied alpha
      {"webp", webp_bytes(), true},
      {"jpeg", pixbuf_bytes("jpeg"), false},
  };
  for (const auto& c : cases) {
    std::ofstream(file, std::ios::binary) << c.bytes;
    auto image = decode_image_file(file);
    ASSERT_TRUE(image) << c.name << ": " << image.error();
    EXPECT_EQ(image->width, 2u) << c.name;
    EXPECT_EQ(image->height, 1u) << c.name;
    ASSERT_EQ(image->pixels.size(), 8u) << c.name;
    if (c.exact) {
      EXPECT_EQ(image->pixels, kPixels) << c.name;
    } else {
      EXPECT_EQ(image->pixels[3], 255) << c.name;  // the opaque pixel stays opaque
    }
  }
  for (const std::string bytes : {pixbuf_bytes("bmp"), std::string("not an image")}) {
    std::ofstream(file, std::ios::binary) << bytes;
    auto image = decode_image_file(file);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(), "unrecognised image format");
  }
  std::ofstream(file, std::ios::binary) << pixbuf_bytes("png").substr(0, 40);
  EXPECT_FALSE(decode_image_file(file));
  fs::remove(file);
  EXPECT_EQ(decode_image_file(file).error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace fw
