/*
 * Checks the parts of the screenshot code that need no screen: display choice and crops, window
 * exclusion, canvas layout, pixel conversion, PNG output and Base64. Inputs are small literals
 * with results worked out by hand, and the PNG is read back with libpng, so the encoder is not
 * tested against itself. The crop cases run the single and the multi-selection rule on the same
 * area to show where they differ.
 */
#include <png.h>

#include <gtest/gtest.h>

#include "capture/base64.h"
#include "capture/png_writer.h"
#include "capture/screenshot.h"

namespace fw::capture {
namespace {

TEST(ScreenshotMath, CropDisplayAndCropSizes) {
  // The second display is smaller, and the gap below it belongs to no display; `wide` has two
  // equal ones side by side.
  const std::vector<CaptureArea> two = {{0, 0, 1920, 1080}, {1920, 0, 1440, 900}};
  const std::vector<CaptureArea> wide = {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
  struct Case {
    const char* what;
    std::vector<CaptureArea> displays;
    CaptureArea area;
    std::size_t index;
    bool wholly;
    CaptureArea single;  // take_screenshot's crop
    CaptureArea multi;   // capture_multiple_selections' crop
  };
  // Row by row, the two crops part ways at fractions, at negative sizes and at NaN. In "centre
  // nowhere" the remaining space is 1920 - 5000 = -3080 and 1080 - 5000 = -3920: held to 0 for the
  // single crop, kept for the other.
  const Case cases[] = {
      {"inside display 1", two, {2000, 100, 300, 200}, 1, true, {80, 100, 300, 200}, {80, 100, 300, 200}},
      {"across, centre on 1", wide, {1800, 100, 400, 300}, 1, false, {0, 100, 400, 300}, {0, 100, 400, 300}},
      {"fraction cut", two, {10, 10, 300.7, 20.5}, 0, true, {10, 10, 300, 20}, {10, 10, 300.7, 20.5}},
      {"centre nowhere", two, {5000, 5000, 100, 100}, 0, false, {5000, 5000, 0, 0}, {5000, 5000, -3080, -3920}},
      {"larger than display", two, {0, 0, 20000, 100}, 0, false, {0, 0, 1920, 100}, {0, 0, 1920, 100}},
      {"nan width", two, {0, 0, std::nan(""), 10}, 0, false, {0, 0, 0, 10}, {0, 0, std::nan(""), 10}},
  };
  for (const Case& c : cases) {
    // The same choice feeds both crop functions, as in the real callers.
    const CropDisplay choice = find_crop_display(c.displays, c.area);
    EXPECT_EQ(choice.index, c.index) << c.what;
    EXPECT_EQ(choice.contains_area, c.wholly) << c.what;
    const CaptureArea single = screenshot_crop(c.displays[choice.index], choice, c.area);
    const CaptureArea multi = multi_selection_crop(c.displays[choice.index], choice, c.area);
    EXPECT_EQ(single, c.single) << c.what;
    EXPECT_EQ(multi.x, c.multi.x) << c.what;
    EXPECT_EQ(multi.y, c.multi.y) << c.what;
    // NaN is not equal to itself, so the NaN case needs its own check; EXPECT_EQ would fail on a
    // correct result.
    if (std::isnan(c.multi.width)) {
      EXPECT_TRUE(std::isnan(multi.width)) << c.what;
    } else {
      EXPECT_EQ(multi.width, c.multi.width) << c.what;
    }
    EXPECT_EQ(multi.height, c.multi.height) << c.what;
  }
}

TEST(ScreenshotMath, OwnWindowsNeedTitleAndOurProcess) {
  auto window = [](std::string title, std::int32_t pid) {
    FrontEndTarget t;
    t.title = std::move(title);
    t.pid = pid;
    t.window = 1;
    return t;
  };
  FrontEndTarget display;
  display.is_display = true;
  display.title = "Settings";
  // The display carries a listed title and the right pid, so only its being a display can keep it
  // out.
  display.pid = 10;
  // Each rejected window misses by one thing: another pid, a lower-case first letter, or a
  // trailing space. The two that remain keep their input order.
  auto kept = own_window_exclusions({display, window("Settings", 10), window("Settings", 11), window("settings", 10),
                                     window("Screen Capture Overlay", 10), window("Framewell ", 10)},
                                    10);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].title, "Settings");
  EXPECT_EQ(kept[1].title, "Screen Capture Overlay");
}

TEST(ScreenshotMath, CanvasPlacesCapturesSideBySideWithGaps) {
  auto solid = [](std::uint32_t w, std::uint32_t h, std::uint8_t v) {
    return CapturedArea{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, v)};
  };
  // 600 + 8 + 200 gives the width of 808; the taller capture gives the height.
  Canvas canvas = compose_selection_canvas({solid(600, 400, 1), solid(200, 800, 2)});
  EXPECT_EQ(canvas.width, 808u);
  EXPECT_EQ(canvas.height, 800u);
  // Reads the alpha byte, which is 0 just where no capture was copied, as the captures are filled
  // with 1 and 2.
  auto at = [&](std::uint32_t x, std::uint32_t y) { return canvas.rgba[(static_cast<std::size_t>(y) * canvas.width + x) * 4 + 3]; };
  EXPECT_EQ(at(599, 399), 1);
  EXPECT_EQ(at(599, 400), 0);  // below the shorter capture
  EXPECT_EQ(at(600, 0), 0);    // the gap
  EXPECT_EQ(at(607, 0), 0);
  // The second capture starts right after the 8 pixels 600 to 607.
  EXPECT_EQ(at(608, 0), 2);
  EXPECT_EQ(at(807, 799), 2);
  // Three captures have two gaps: 60 + 16 = 76, with none after the last.
  EXPECT_EQ(compose_selection_canvas({solid(10, 1, 1), solid(20, 1, 1), solid(30, 1, 1)}).width, 76u);
  // A 4x2 capture needs 32 bytes and gets 16.
  CapturedArea short_bytes{4, 2, std::vector<std::uint8_t>(4 * 4, 9)};  // second row missing: skipped
  Canvas skipped = compose_selection_canvas({short_bytes});
  EXPECT_EQ(skipped.rgba[3], 9);
  EXPECT_EQ(skipped.rgba[4 * 4 + 3], 0);
}

TEST(ScreenshotMath, PixelConversions) {
  // The last two bytes are no whole pixel and are dropped; the RGB case below drops one in the
  // same way.
  EXPECT_EQ(bgra_to_rgba({1, 2, 3, 4, 5, 6}), (std::vector<std::uint8_t>{3, 2, 1, 4}));
  EXPECT_EQ(rgb_to_rgba({1, 2, 3, 4}), (std::vector<std::uint8_t>{1, 2, 3, 255}));
}

TEST(ScreenshotMath, PngHoldsOnlyTheThreeChunksAndDecodes) {
  std::vector<std::uint8_t> pixels;
  // Six different red values and an alpha of 128 make swapped pixels, lost alpha or premultiplied
  // colours visible in the comparison.
  for (int i = 0; i < 3 * 2; ++i) pixels.insert(pixels.end(), {static_cast<std::uint8_t>(i * 40), 7, 200, 128});
  auto png = encode_rgba_png(3, 2, pixels);
  ASSERT_TRUE(png) << png.error();
  std::vector<std::string> chunks;
  // Starts behind the 8-byte PNG signature and walks from chunk to chunk.
  for (std::size_t at = 8; at + 8 <= png->size();) {
    const std::uint32_t length = ((*png)[at] << 24) | ((*png)[at + 1] << 16) | ((*png)[at + 2] << 8) | (*png)[at + 3];
    chunks.emplace_back(reinterpret_cast<const char*>(png->data() + at + 4), 4);
    // Length, type and checksum take 4 bytes each, which gives the 12 around the chunk's data.
    at += 12 + length;
  }
  EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, png->data(), png->size()));
  // Must be read before the next line replaces the format: at this point it still describes the
  // file itself.
  EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, PNG_FORMAT_FLAG_ALPHA);
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> decoded(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr));
  EXPECT_EQ(decoded, pixels);

  auto header = encode_rgba_png(0, 5, {});
  ASSERT_FALSE(header);
  EXPECT_TRUE(header.error().starts_with("PNG header error: ")) << header.error();
  // 2x2 pixels need 16 bytes, so 15 is one short and must fail as a data error, not a header
  // error.
  auto data = encode_rgba_png(2, 2, std::vector<std::uint8_t>(15));
  ASSERT_FALSE(data);
  EXPECT_TRUE(data.error().starts_with("PNG write error: ")) << data.error();
}

TEST(ScreenshotMath, StrictBase64) {
  const std::string text = "Man is";
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  // The three encodings cover input lengths with remainder 0, 1 and 2 modulo 3, hence no, two and
  // one padding signs.
  EXPECT_EQ(encode_base64(bytes), "TWFuIGlz");
  EXPECT_EQ(encode_base64(std::vector<std::uint8_t>{'M'}), "TQ==");
  EXPECT_EQ(encode_base64(std::vector<std::uint8_t>{'M', 'a'}), "TWE=");
  EXPECT_EQ(encode_base64(std::vector<std::uint8_t>{}), "");
  EXPECT_EQ(decode_base64("TWE="), (std::vector<std::uint8_t>{'M', 'a'}));
  struct Refused {
    const char* input;
    const char* cause;
  };
  // Each input breaks a different rule, and the decoder must name the cause exactly. "TR==" is
  // refused because R stands for 17, binary 010001, whose low four bits belong to no byte and must
  // be 0; Q, 16, is fine. 61 is the padding sign in a place where it may not stand, and "-"
  // belongs to the URL alphabet.
  const Refused refused[] = {
      {"TWE", "Invalid input length"},        {"TW E", "Invalid symbol 32, offset 2."},
      {"TQ=A", "Invalid padding"},            {"TR==", "Invalid last symbol 82, offset 1."},
      {"T===", "Invalid symbol 61, offset 1."}, {"TQ==TQ==", "Invalid symbol 61, offset 2."},
      {"TWE-", "Invalid symbol 45, offset 3."},
  };
  for (const Refused& r : refused) {
    auto decoded = decode_base64(r.input);
    ASSERT_FALSE(decoded) << r.input;
    EXPECT_EQ(decoded.error(), r.cause) << r.input;
  }
}

}  // namespace
}  // namespace fw::capture
