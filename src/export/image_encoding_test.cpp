/*
 * Checks encoded images from two sides: small parsers read the JPEG segments and WebP chunk fields
 * straight from the bytes, and the decoders of the test support turn whole files back into pixels
 * and profiles. The byte checks pin layout that a tolerant decoder would accept in other forms;
 * the round trips show that pixels and profile survive. A sink that refuses its writes, short
 * buffers and oversized inputs drive the error texts. Each test builds its own input and sinks, so
 * the tests may run in any order.
 */
#include "export/image_encoding.h"

#include <gtest/gtest.h>

#include <cstring>

#include "export/image_test_support.h"

namespace fw::exports {
namespace {

using testing::Bytes;

// Copies into a vector because std::span has no operator== to compare profiles with.
Bytes bytes_of(std::span<const std::uint8_t> span) { return Bytes(span.begin(), span.end()); }

const testing::KnownSpace& known(ColorSpace space) {
  return space == ColorSpace::display_p3 ? testing::kKnownDisplayP3 : testing::kKnownSrgb;
}

// JPEG stores numbers high byte first: 0x00 0x10 gives 16. The caller has to know that `at + 1` is
// inside `b`.
std::uint16_t be16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }
// RIFF sizes are stored low byte first. Each byte is widened to unsigned 32 bits before its shift,
// since a byte of 0x80 or more shifted by 24 as an int would reach the sign bit.
std::uint32_t le32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

// JPEG marker segments before the entropy-coded data, in file order.
struct Segment {
  std::uint8_t marker;
  Bytes payload;  // after the length field
};
// Walks from marker to marker by the length fields. A length counts its own two bytes but not the
// marker: the JFIF segment at 2 has length 16, so its payload is bytes 6 to 19 and the next marker
// is at 20. The walk ends quietly at a byte other than 0xFF, so callers check which segments they
// got.
std::vector<Segment> jpeg_segments(const Bytes& file) {
  std::vector<Segment> segments;
  std::size_t at = 2;  // after SOI
  while (at + 4 <= file.size() && file[at] == 0xFF) {
    const std::uint8_t marker = file[at + 1];
    const std::size_t length = be16(file, at + 2);
    segments.push_back({marker, Bytes(file.begin() + at + 4, file.begin() + at + 2 + length)});
    // The break follows the push, so SOS is the last entry of the list. The data after it has no
    // length field to step over.
    if (marker == 0xDA) break;  // SOS: entropy-coded data follows
    at += 2 + length;
  }
  return segments;
}

std::vector<int> markers_of(const std::vector<Segment>& segments) {
  std::vector<int> markers;
  for (const Segment& s : segments) markers.push_back(s.marker);
  return markers;
}

// The reference for JPEG results: drops every fourth byte just as `encode_image` does, so 16 x 16
// pixels go from 1024 bytes to 768. Needs whole pixels.
Bytes rgb_of(const Bytes& rgba) {
  Bytes rgb;
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
  return rgb;
}

// Runs over the length of `a`, so `b` must be at least as long; compare the image sizes first. The
// subtraction is done in int, where 3 - 250 is -247 and counts as 247.
int max_difference(const Bytes& a, const Bytes& b) {
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
  return worst;
}

// Fails from the first write on. The encoders must pass its text on unchanged behind their own
// prefix.
class FailingSink final : public ByteSink {
 public:
  std::expected<void, std::string> write(std::span<const std::uint8_t>) override {
    return std::unexpected(std::string{"No space left on device"});
  }
};

// Guards the format names of the export options.
TEST(ImageFormatName, AcceptsTheFourNamesInAnyCase) {
  EXPECT_EQ(image_format_from_name("png"), ImageFormat::png);
  EXPECT_EQ(image_format_from_name("JPEG"), ImageFormat::jpeg);
  EXPECT_EQ(image_format_from_name("Jpg"), ImageFormat::jpeg);
  EXPECT_EQ(image_format_from_name("WebP"), ImageFormat::webp);
  // "png " shows that names are not trimmed.
  for (const char* refused : {"", "gif", "png ", "tiff"}) EXPECT_EQ(image_format_from_name(refused), std::nullopt);
}

// Guards the quality mapping, whose rounding is done in 32-bit float on purpose.
TEST(JpegQuality, MapsTheFractionClampedAndRoundedHalfAwayFromZero) {
  // An absent option and 0.0 differ: the first gives 90, the second 0. 0.004 scales to about 0.4
  // and rounds down, while 0.005 reaches the half that rounds up.
  const struct {
    std::optional<float> option;
    int quality;
  } cases[] = {{std::nullopt, 90}, {0.0f, 0}, {1.7f, 100}, {-2.0f, 0}, {0.995f, 100},
               {0.004f, 0},        {0.005f, 1}, {0.5f, 50}, {1.0f, 100}};
  for (const auto& c : cases) {
    // -99 stands for an absent option in the failure message.
    EXPECT_EQ(jpeg_quality_from_option(c.option), c.quality) << (c.option ? *c.option : -99.0f);
  }
}

class EncodedInColorSpace : public ::testing::TestWithParam<ColorSpace> {};
INSTANTIATE_TEST_SUITE_P(BothSpaces, EncodedInColorSpace,
                         ::testing::Values(ColorSpace::srgb, ColorSpace::display_p3),
                         [](const auto& info) { return info.param == ColorSpace::srgb ? "srgb" : "display_p3"; });

// Guards that each format keeps the pixels and labels them with the export's colour space.
TEST_P(EncodedInColorSpace, EveryFormatRoundTripsPixelsAndCarriesTheProfile) {
  const std::uint32_t width = 37, height = 23;  // odd sizes catch row-stride mistakes
  const Bytes pixels = testing::test_pattern(width, height);
  const RgbaImage image{pixels, width, height};
  const Bytes profile = bytes_of(icc_profile(GetParam()));

  const auto png = encode_image(image, ImageFormat::png, GetParam(), std::nullopt);
  ASSERT_TRUE(png) << png.error();
  const auto png_read = testing::decode_png(*png);
  ASSERT_TRUE(png_read);
  EXPECT_EQ(png_read->pixels, pixels);  // alpha and the colour under alpha 0 kept exactly
  ASSERT_TRUE(png_read->icc);
  EXPECT_EQ(png_read->icc_name, "_");
  EXPECT_EQ(*png_read->icc, profile);
  EXPECT_TRUE(testing::is_profile_of(*png_read->icc, known(GetParam())));

  const auto webp = encode_image(image, ImageFormat::webp, GetParam(), 0.1f);  // quality ignored
  ASSERT_TRUE(webp) << webp.error();
  const auto webp_read = testing::decode_webp(*webp);
  ASSERT_TRUE(webp_read);
  // libwebp may change the colour of fully transparent pixels unless told to be exact, so this
  // equality guards that setting as well as lossless coding.
  EXPECT_EQ(webp_read->pixels, pixels);
  ASSERT_TRUE(webp_read->icc);
  EXPECT_TRUE(testing::is_profile_of(*webp_read->icc, known(GetParam())));

  const auto jpeg = encode_image(image, ImageFormat::jpeg, GetParam(), 1.0f);
  ASSERT_TRUE(jpeg) << jpeg.error();
  const auto jpeg_read = testing::decode_jpeg(*jpeg);
  ASSERT_TRUE(jpeg_read);
  // The sizes are asserted first because `max_difference` indexes both buffers by the length of
  // the decoded one.
  ASSERT_EQ(jpeg_read->width, width);
  ASSERT_EQ(jpeg_read->height, height);
  // Alpha is dropped without compositing: the colour under transparent pixels comes back too.
  EXPECT_LE(max_difference(jpeg_read->pixels, rgb_of(pixels)), 12);
  ASSERT_TRUE(jpeg_read->icc);
  EXPECT_TRUE(testing::is_profile_of(*jpeg_read->icc, known(GetParam())));
}

// Guards the exact JPEG layout: JFIF 1.02, one APP2 for a small profile, 4:4:4, IJG-scaled tables.
TEST(JpegEncoding, WritesJfifOneIccSegmentAndFullResolutionChroma) {
  const Bytes pixels = testing::test_pattern(16, 16);
  const Bytes profile = bytes_of(icc_profile(ColorSpace::srgb));
  ByteVectorSink sink;
  ASSERT_TRUE(encode_snapshot_jpeg(rgb_of(pixels), 16, 16, profile, jpeg_quality_from_option(std::nullopt), sink));
  const auto segments = jpeg_segments(sink.bytes);
  // The first two segments are read by index below, so a shorter list has to stop the test here.
  ASSERT_GE(segments.size(), 3u);

  ASSERT_EQ(segments[0].marker, 0xE0);
  const Bytes& jfif = segments[0].payload;
  ASSERT_EQ(jfif.size(), 14u);
  EXPECT_EQ(std::memcmp(jfif.data(), "JFIF\0", 5), 0);
  EXPECT_EQ(jfif[5], 1);
  EXPECT_EQ(jfif[6], 2);
  EXPECT_EQ(jfif[7], 0);  // aspect ratio only
  EXPECT_EQ(be16(jfif, 8), 1);
  EXPECT_EQ(be16(jfif, 10), 1);

  ASSERT_EQ(segments[1].marker, 0xE2);
  const Bytes& app2 = segments[1].payload;
  // The 16 bytes are the length field (2), the identifier with its NUL (12), the segment's number
  // (1) and the number of segments (1). The payload leaves out the length field, hence the + 2 on
  // the left.
  EXPECT_EQ(app2.size() + 2, profile.size() + 16);  // the segment's length field is P + 16
  EXPECT_EQ(std::memcmp(app2.data(), "ICC_PROFILE\0", 12), 0);
  EXPECT_EQ(app2[12], 1);
  EXPECT_EQ(app2[13], 1);
  EXPECT_EQ(Bytes(app2.begin() + 14, app2.end()), profile);
  EXPECT_EQ(std::count_if(segments.begin(), segments.end(), [](const Segment& s) { return s.marker == 0xE2; }), 1);

  int tables = 0;
  for (const Segment& s : segments) {
    if (s.marker == 0xC0) {  // SOF0: 8 bits, 3 components, each 1 x 1; Y table 0, Cb and Cr table 1
      // 15 is 6 bytes of precision, size and component count plus 3 for each of 3 components.
      // Component c starts at 6 + 3c, so the last one takes bytes 12 to 14.
      ASSERT_EQ(s.payload.size(), 15u);
      EXPECT_EQ(s.payload[0], 8);
      EXPECT_EQ(s.payload[5], 3);
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(s.payload[6 + 3 * c], c + 1);
        EXPECT_EQ(s.payload[7 + 3 * c], 0x11);
        EXPECT_EQ(s.payload[8 + 3 * c], c == 0 ? 0 : 1);
      }
    }
    if (s.marker == 0xDB) {  // one table per DQT; quality 90 scales by 20: 16 -> 3, 17 -> 3
      // One byte of precision and table number, then 64 steps. At quality 90 the scale is 200 - 2
      // * 90 = 20, and (16 * 20 + 50) / 100 is 3 in integers.
      ASSERT_EQ(s.payload.size(), 65u);
      EXPECT_EQ(s.payload[0], tables);
      EXPECT_EQ(s.payload[1], 3);
      ++tables;
    }
    EXPECT_NE(s.marker, 0xC2);  // never progressive
  }
  EXPECT_EQ(tables, 2);
  // A DC and an AC Huffman table for luma, and the same pair for chroma.
  EXPECT_EQ(std::count_if(segments.begin(), segments.end(), [](const Segment& s) { return s.marker == 0xC4; }), 4);
  // The frame header comes before the tables: APP0, APP2, SOF0, DQT 0, DQT 1, four DHT, SOS.
  EXPECT_EQ(markers_of(segments), (std::vector<int>{0xE0, 0xE2, 0xC0, 0xDB, 0xDB, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));
}

// Guards quality 0 (treated as 1): every quantisation step becomes the baseline maximum 255.
TEST(JpegEncoding, QualityZeroGivesTheCoarsestTables) {
  const Bytes pixels = testing::test_pattern(8, 8);
  ByteVectorSink sink;
  // Quality 1 scales by 5000 / 1, so even the smallest Annex K step, 10, becomes 500 and is cut to
  // 255.
  ASSERT_TRUE(encode_snapshot_jpeg(rgb_of(pixels), 8, 8, {}, 0, sink));
  int tables = 0;
  for (const Segment& s : jpeg_segments(sink.bytes)) {
    if (s.marker != 0xDB) continue;
    ++tables;
    // The first payload byte is the table number, not a step, and is skipped.
    EXPECT_TRUE(std::all_of(s.payload.begin() + 1, s.payload.end(), [](std::uint8_t v) { return v == 255; }));
  }
  EXPECT_EQ(tables, 2);
}

// Guards profiles that need several APP2 segments, and the ICC.1 limit of 255 segments.
TEST(JpegEncoding, SplitsLargeProfilesAndRefusesOnesBeyond255Segments) {
  const Bytes rgb(4 * 4 * 3, 128);
  // A segment length is at most 65535, and 16 bytes of it are overhead, which leaves 65519 for the
  // profile. The 100 extra bytes force a second segment.
  Bytes profile(65519 + 100);
  // The pattern repeats every 256 bytes and the second segment starts 239 bytes into a period, so
  // swapped segments would not compare equal.
  for (std::size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<std::uint8_t>(i * 7);
  ByteVectorSink sink;
  ASSERT_TRUE(encode_snapshot_jpeg(rgb, 4, 4, profile, 90, sink));
  std::vector<std::pair<int, int>> numbering;
  for (const Segment& s : jpeg_segments(sink.bytes)) {
    if (s.marker == 0xE2) numbering.emplace_back(s.payload[12], s.payload[13]);
  }
  EXPECT_EQ(numbering, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
  EXPECT_EQ(markers_of(jpeg_segments(sink.bytes)),
            (std::vector<int>{0xE0, 0xE2, 0xE2, 0xC0, 0xDB, 0xDB, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));
  const auto read = testing::decode_jpeg(sink.bytes);
  ASSERT_TRUE(read && read->icc);
  EXPECT_EQ(*read->icc, profile);

  // One byte more than 255 full segments hold. The count is a single byte in each segment, so a
  // 256th could not be numbered.
  Bytes too_large(255 * 65519 + 1);
  ByteVectorSink unused;
  const auto refused = encode_snapshot_jpeg(rgb, 4, 4, too_large, 90, unused);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "JPEG encode failed: ICC profile too large");
}

// Guards the WebP container bytes: flags, canvas, padding of odd chunks and the RIFF size.
TEST(WebpEncoding, ExtendedFormHasVp8xIccpAndPaddedOddChunks) {
  const Bytes pixel{10, 20, 30, 255};
  // Three bytes make the chunk odd and force a padding byte. They are no real ICC profile: the
  // WebP encoder embeds them as they are, whereas the PNG encoder refuses such input below.
  const Bytes odd_profile{'a', 'b', 'c'};
  ByteVectorSink sink;
  ASSERT_TRUE(encode_snapshot_webp({pixel, 1, 1}, odd_profile, sink));
  const Bytes& file = sink.bytes;
  // 50 is the RIFF header (12), the VP8X chunk (8 + 10), the ICCP chunk (8 + 3 + 1 padding) and
  // the VP8L chunk header (8), so the fixed offsets below are all inside the file.
  ASSERT_GE(file.size(), 50u);
  EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
  EXPECT_EQ(le32(file, 4), file.size() - 8);
  EXPECT_EQ(le32(file, 4) % 2, 0u);
  EXPECT_EQ(std::memcmp(file.data() + 8, "WEBPVP8X", 8), 0);
  EXPECT_EQ(le32(file, 16), 10u);
  // 0x30 joins the ICC flag 0x20 and the alpha flag 0x10. Width and height are stored less one in
  // three bytes each, so a 1 x 1 canvas is all zeros.
  EXPECT_EQ(Bytes(file.begin() + 20, file.begin() + 30), (Bytes{0x30, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::memcmp(file.data() + 30, "ICCP", 4), 0);
  // The chunk size leaves out the padding byte, which still takes up room in the file and counts
  // in the RIFF size.
  EXPECT_EQ(le32(file, 34), 3u);
  EXPECT_EQ(Bytes(file.begin() + 38, file.begin() + 42), (Bytes{'a', 'b', 'c', 0}));
  EXPECT_EQ(std::memcmp(file.data() + 42, "VP8L", 4), 0);
  const std::uint32_t bitstream = le32(file, 46);
  // The bitstream with its padding ends exactly at the end of the file, so no chunk follows it.
  EXPECT_EQ(50 + bitstream + bitstream % 2, file.size());

  const auto read = testing::decode_webp(file);
  ASSERT_TRUE(read && read->icc);
  EXPECT_EQ(read->pixels, pixel);
  EXPECT_EQ(*read->icc, odd_profile);
}

// Guards the forms without a profile: no iCCP, no APP2, the simple WebP form.
TEST(ImageEncoding, WithoutProfileNoFormatCarriesOne) {
  const Bytes pixels = testing::test_pattern(5, 3);
  ByteVectorSink png, jpeg, webp;
  ASSERT_TRUE(encode_snapshot_png({pixels, 5, 3}, {}, png));
  ASSERT_TRUE(encode_snapshot_jpeg(rgb_of(pixels), 5, 3, {}, 90, jpeg));
  ASSERT_TRUE(encode_snapshot_webp({pixels, 5, 3}, {}, webp));
  const auto png_read = testing::decode_png(png.bytes);
  ASSERT_TRUE(png_read);
  EXPECT_FALSE(png_read->icc);
  EXPECT_EQ(png_read->pixels, pixels);
  for (const Segment& s : jpeg_segments(jpeg.bytes)) EXPECT_NE(s.marker, 0xE2);
  // VP8L comes right after the WEBP tag, where the extended form has VP8X.
  EXPECT_EQ(std::memcmp(webp.bytes.data() + 8, "WEBPVP8L", 8), 0);
  EXPECT_EQ(le32(webp.bytes, 4), webp.bytes.size() - 8);
  const auto webp_read = testing::decode_webp(webp.bytes);
  ASSERT_TRUE(webp_read);
  EXPECT_FALSE(webp_read->icc);
  EXPECT_EQ(webp_read->pixels, pixels);
}

// Guards the size limits: a wide PNG is fine, JPEG and WebP refuse it with their own prefix.
TEST(ImageEncoding, WideImageIsWrittenAsPngAndRefusedAsJpegAndWebp) {
  // 70000 is above both `kMaxJpegSide` and `kMaxWebpSide` while 100 is within them, so only the
  // width can cause the refusals.
  const std::uint32_t width = 70000, height = 100;
  const Bytes pixels(std::size_t{width} * height * 4, 0x7F);
  const RgbaImage image{pixels, width, height};
  const auto png = encode_image(image, ImageFormat::png, ColorSpace::srgb, std::nullopt);
  ASSERT_TRUE(png) << png.error();
  const auto read = testing::decode_png(*png);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->width, width);
  EXPECT_EQ(read->pixels, pixels);

  const auto jpeg = encode_image(image, ImageFormat::jpeg, ColorSpace::srgb, std::nullopt);
  ASSERT_FALSE(jpeg);
  EXPECT_TRUE(jpeg.error().starts_with("JPEG encode failed: ")) << jpeg.error();
  const auto webp = encode_image(image, ImageFormat::webp, ColorSpace::srgb, std::nullopt);
  ASSERT_FALSE(webp);
  EXPECT_TRUE(webp.error().starts_with("WEBP encode failed: ")) << webp.error();
}

// Guards the failure texts: a refused profile, a failing file and a wrong pixel buffer.
TEST(ImageEncoding, FailuresNameTheFormatAndTheStep) {
  const Bytes pixels = testing::test_pattern(4, 4);
  const RgbaImage image{pixels, 4, 4};
  ByteVectorSink sink;
  // The refusal must carry the prefix of the profile step, not that of the encode step.
  const Bytes not_a_profile(200, 0x42);
  const auto refused = encode_snapshot_png(image, not_a_profile, sink);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("PNG ICC profile failed: ")) << refused.error();

  const struct {
    ImageFormat format;
    const char* text;
  } cases[] = {{ImageFormat::png, "PNG encode failed: No space left on device"},
               {ImageFormat::jpeg, "JPEG encode failed: No space left on device"},
               {ImageFormat::webp, "WEBP encode failed: No space left on device"}};
  for (const auto& c : cases) {
    FailingSink full;
    const auto failed = encode_image(image, c.format, ColorSpace::display_p3, std::nullopt, full);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), c.text);
    // Offers 10 of the 64 bytes. Four arguments select the overload that returns the bytes, and
    // `{}` is an absent quality. For JPEG the check before the RGB copy has to catch this.
    const auto short_buffer = encode_image({std::span(pixels).first(10), 4, 4}, c.format, ColorSpace::srgb, {});
    ASSERT_FALSE(short_buffer);
    EXPECT_TRUE(short_buffer.error().find(" encode failed: pixel buffer") != std::string::npos) << short_buffer.error();
  }
}

}  // namespace
}  // namespace fw::exports
