/*
 * Checks decode_image_file from both sides: small images encoded in memory must come back as RGBA,
 * and broken, unsupported or oversized input must give an error. Both tests write each case to a
 * single reused path, decode that path and compare the pixels or the exact error text. The refusal
 * test also sets a deadline and compares peak resident memory before and after the call, so an
 * early allocation of the declared size would show.
 */
#include "lib/clipboard_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webp/encode.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/hostile_files_test_support.h"
#include "common/lying_images_test_support.h"
#include "common/read_limits.h"

namespace fw {
namespace {

namespace fs = std::filesystem;

// A 2x1 image: one opaque red pixel, one half-transparent blue one.
const std::vector<std::uint8_t> kPixels = {255, 0, 0, 255, 0, 0, 255, 128};

// The pixbuf borrows kPixels without copying: two 4-byte pixels make the row stride of 8, and the
// null destroy callback leaves the array alone on release.
std::string pixbuf_bytes(const char* type) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(kPixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, 2, 1, 8, nullptr, nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr)) << type;
  // The explicit size matters because encoded images contain zero bytes.
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

std::string webp_bytes() {
  std::uint8_t* out = nullptr;
  // Lossless WebP may change colours only under fully transparent pixels; the alphas here are 255
  // and 128, so an exact comparison holds.
  const std::size_t size = WebPEncodeLosslessRGBA(kPixels.data(), 2, 1, 8, &out);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  WebPFree(out);
  return bytes;
}

// The four formats decode by their content (whatever the file name says); others are refused.
TEST(DecodeImageFile, TakesPngJpegTiffAndWebpByContent) {
  // The process id keeps parallel runs apart, and the neutral extension gives no hint of the
  // format.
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
    // The temporary stream is destroyed at the end of the statement, so the bytes are on file
    // before decoding starts.
    std::ofstream(file, std::ios::binary) << c.bytes;
    auto image = decode_image_file(file);
    ASSERT_TRUE(image) << c.name << ": " << image.error();
    EXPECT_EQ(image->width, 2u) << c.name;
    EXPECT_EQ(image->height, 1u) << c.name;
    // 2 × 1 pixels × 4 channels = 8 bytes; this stops the test before index 3 is read from a
    // shorter buffer.
    ASSERT_EQ(image->pixels.size(), 8u) << c.name;
    if (c.exact) {
      EXPECT_EQ(image->pixels, kPixels) << c.name;
    } else {
      EXPECT_EQ(image->pixels[3], 255) << c.name;  // the opaque pixel stays opaque
    }
  }
  // BMP is a real image that gdk-pixbuf itself can write, so its refusal shows that the accepted
  // formats are a fixed set.
  for (const std::string bytes : {pixbuf_bytes("bmp"), std::string("not an image")}) {
    std::ofstream(file, std::ios::binary) << bytes;
    auto image = decode_image_file(file);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(), "unrecognised image format");
  }
  // Forty bytes cover the 8-byte signature and the 25-byte IHDR chunk, so the content still looks
  // like PNG but has no complete pixel data.
  std::ofstream(file, std::ios::binary) << pixbuf_bytes("png").substr(0, 40);
  EXPECT_FALSE(decode_image_file(file));
  fs::remove(file);
  EXPECT_EQ(decode_image_file(file).error(), "No such file or directory (os error 2)");
}

// Entries that are no regular file within the cap, and headers that declare more than 8192 × 8192
// pixels in a few bytes, are refused before anything is decoded: promptly, with the cause, and
// without the memory that the declared size would take.
TEST(DecodeImageFile, RefusesHostileFilesBeforeDecoding) {
  char pattern[] = "/tmp/fw-clip-hostile-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  const fs::path file = dir / "image";
  struct Case {
    std::string what;
    std::function<void()> make;
    std::string cause;
  };
  std::vector<Case> cases;
  for (auto kind : testing::kHostileEntries) {
    // kind is captured by value because the loop variable is gone when make runs; file outlives
    // the cases.
    cases.push_back({testing::hostile_name(kind), [&file, kind] { testing::make_hostile(file, kind, kImageReadBytes); },
                     kind == testing::Hostile::Oversized ? file.string() + " is larger than 268435456 bytes"
                                                         : file.string() + " is not a regular file"});
  }
  const auto write = [&file](std::string bytes) {
    return [&file, bytes] {
      // The case before may have left something other than a regular file here, which opening for
      // writing would not replace.
      fs::remove_all(file);
      std::ofstream(file, std::ios::binary) << bytes;
    };
  };
  // 16383 × 16383 = 268402689 pixels, almost four times the limit of 67108864.
  cases.push_back({"webp", write(testing::lying_webp(16383, 16383)), "image is 16383 x 16383 pixels, more than 67108864"});
  cases.push_back({"png", write(testing::lying_png(16383, 16383)), "image is 16383 x 16383 pixels, more than 67108864"});
  // 100000 × 1000 = 100000000 pixels: the product breaks the limit although the height is small.
  cases.push_back({"wide png", write(testing::lying_png(100000, 1000)), "image is 100000 x 1000 pixels, more than 67108864"});
  for (const Case& c : cases) {
    c.make();
    const std::uint64_t before = testing::peak_resident_bytes();
    auto image = testing::returns_within(std::chrono::seconds(10), c.what, [&] { return decode_image_file(file); });
    ASSERT_FALSE(image) << c.what;
    EXPECT_EQ(image.error(), c.cause) << c.what;
    EXPECT_LT(testing::peak_resident_bytes() - before, testing::kRefusalMemoryBytes) << c.what;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace fw
