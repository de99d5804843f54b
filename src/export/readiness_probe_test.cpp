// The readiness probe decoder against snapshots drawn by a tiny encoder of the probe band: the
// sampling rows and columns, the marker and check byte, the 2^20 wrap, noise, the crop and the dump.
#include "export/readiness_probe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fw::exports {
namespace {

namespace fs = std::filesystem;

struct Drawn {
  std::vector<std::uint8_t> pixels;  // BGRA, width × (probe + height)
  std::size_t width, height, probe;
};

std::uint32_t probe_bits(std::uint32_t value, std::optional<std::uint8_t> check = std::nullopt) {
  value &= kProbeFrameMask;
  const std::uint32_t c = check ? *check : ((value & 0xFF) ^ ((value >> 8) & 0xFF) ^ 0xA5);
  return 0b0101u | (value << 4) | (c << 24);
}

// Cells as 32 equal column bands over the whole probe band, white for 1 and black for 0; picture rows
// carry a pattern of their own; `noise` adds a fixed ± amount per pixel.
Drawn draw(std::size_t width, std::size_t height, std::size_t probe, std::uint32_t bits, int noise = 0) {
  Drawn d{std::vector<std::uint8_t>(width * (probe + height) * 4), width, height, probe};
  for (std::size_t y = 0; y < probe + height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      std::uint8_t* p = &d.pixels[(y * width + x) * 4];
      if (y < probe) {
        const bool one = (bits >> (x * 32 / width)) & 1;
        const int shade = one ? 255 - noise : noise;
        const int wobble = ((x * 7 + y * 3) % 3 == 0) ? noise : -noise;
        for (int ch = 0; ch < 3; ++ch) p[ch] = static_cast<std::uint8_t>(std::clamp(shade + wobble, 0, 255));
      } else {
        p[0] = static_cast<std::uint8_t>(x);
        p[1] = static_cast<std::uint8_t>(y);
        p[2] = static_cast<std::uint8_t>(x + y);
      }
      p[3] = 255;
    }
  return d;
}

std::string decoded_of(const std::expected<std::vector<std::uint8_t>, std::string>& result) {
  if (result) return "picture of " + std::to_string(result->size()) + " bytes";
  const auto at = result.error().find("decoded ");
  return result.error().substr(at + 8, result.error().find(',', at) - at - 8);
}

TEST(ReadinessProbe, DecodesOnlyValidPatternsForTheExpectedFrame) {
  const struct {
    const char* name;
    Drawn snapshot;
    std::uint64_t expected;
    std::string outcome;
  } cases[] = {
      {"match", draw(640, 4, 18, probe_bits(1234)), 1234, "picture of 10240 bytes"},
      {"another frame", draw(640, 4, 18, probe_bits(5)), 6, "Some(5)"},
      {"2^20 wraps to 0", draw(640, 4, 18, probe_bits(0)), 1u << 20, "picture of 10240 bytes"},
      {"top bits of the number", draw(640, 4, 18, probe_bits(0xFFFFF)), 0xFFFFF, "picture of 10240 bytes"},
      {"wrong check byte", draw(640, 4, 18, probe_bits(77, 0x00)), 77, "None"},
      {"wrong marker", draw(640, 4, 18, probe_bits(77) ^ 0b0001), 77, "None"},
      {"noise of 20", draw(1920, 2, 18, probe_bits(4321), 20), 4321, "picture of 15360 bytes"},
      {"buffer one byte short", [] {
         Drawn d = draw(640, 4, 18, probe_bits(3));
         d.pixels.pop_back();
         return d;
       }(), 3, "None"},
      {"no width", Drawn{{}, 0, 4, 18}, 0, "None"},
      {"height overflows", Drawn{std::vector<std::uint8_t>(64), 4, SIZE_MAX, 2}, 0, "None"},
      // P = 1: rows 0 and 1 are sampled, so the first picture row takes part in every cell.
      {"P = 1 over a dark picture row", [] {
         Drawn d = draw(640, 3, 1, probe_bits(9));
         for (std::size_t i = 640 * 4; i < 2 * 640 * 4; ++i) d.pixels[i] = (i % 4 == 3) ? 255 : 0;
         return d;
       }(), 9, "None"},
      {"P = 1 over a copy of the band", [] {
         Drawn d = draw(640, 3, 1, probe_bits(9));
         std::copy_n(d.pixels.begin(), 640 * 4, d.pixels.begin() + 640 * 4);
         return d;
       }(), 9, "picture of 7680 bytes"},
      // W = 32: each cell is one column and averages its neighbours, so alternating marker bits blur.
      {"W = 32", draw(32, 2, 18, probe_bits(1)), 1, "None"},
  };
  for (const auto& c : cases) {
    auto result = decode_readiness_probe(c.snapshot.pixels, c.snapshot.width, c.snapshot.height, c.snapshot.probe,
                                         c.expected);
    EXPECT_EQ(decoded_of(result), c.outcome) << c.name;
  }
}

TEST(ReadinessProbe, CropsExactlyThePictureRows) {
  Drawn d = draw(96, 5, 3, probe_bits(42));
  const std::vector<std::uint8_t> picture(d.pixels.begin() + 96 * 3 * 4, d.pixels.end());
  auto result = decode_readiness_probe(d.pixels, 96, 5, 3, 42);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, picture);
  // No band: the snapshot comes back byte for byte, whatever it holds.
  const std::vector<std::uint8_t> odd{1, 2, 3};
  EXPECT_EQ(decode_readiness_probe(odd, 7, 9, 0, 5).value(), odd);

  // In place: the picture keeps the capture's storage; a mismatch leaves the capture untouched for
  // the next try.
  std::vector<std::uint8_t> capture = d.pixels;
  const std::uint8_t* storage = capture.data();
  ASSERT_FALSE(crop_readiness_probe(capture, 96, 5, 3, 43));
  EXPECT_EQ(capture, d.pixels);
  ASSERT_TRUE(crop_readiness_probe(capture, 96, 5, 3, 42));
  EXPECT_EQ(capture, picture);
  EXPECT_EQ(capture.data(), storage);
}

TEST(ReadinessProbe, MismatchNamesTheFourRowsReadAtTheCellCentres) {
  // W = 32: the centre columns are 0 … 31, so each row reads the 32 columns themselves.
  Drawn d = draw(32, 2, 3, 0xF0F0F00Fu);
  auto result = decode_readiness_probe(d.pixels, 32, 2, 3, 8);
  ASSERT_FALSE(result);
  // Rows 0, ⌊3/2⌋ = 1, 2 and H − 1 = 1; the picture rows read dark (red+green+blue small).
  const std::string band = "11110000000011110000111100001111";
  EXPECT_EQ(result.error(), "readiness probe mismatch: expected source frame 8, decoded None, y0=" + band + " y1=" +
                                band + " y2=" + band + " y1=" + band);
  // Rows past the buffer are left out; no width leaves no rows at all.
  d.pixels.resize(32 * 4);
  EXPECT_EQ(decode_readiness_probe(d.pixels, 32, 2, 3, 8).error(),
            "readiness probe mismatch: expected source frame 8, decoded None, y0=" + band);
  EXPECT_EQ(decode_readiness_probe({}, 0, 2, 3, 8).error(),
            "readiness probe mismatch: expected source frame 8, decoded None, ");
}

class ReadinessProbeDump : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("fw-probe-dump-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    const char* tmp = std::getenv("TMPDIR");
    if (tmp) saved_tmp_ = tmp;
  }
  void TearDown() override {
    ::unsetenv("FRAMEWELL_READINESS_PROBE_DUMP");
    if (saved_tmp_) ::setenv("TMPDIR", saved_tmp_->c_str(), 1);
    else ::unsetenv("TMPDIR");
    fs::remove_all(folder_);
  }
  fs::path folder_;
  std::optional<std::string> saved_tmp_;
};

TEST_F(ReadinessProbeDump, OnlyOneWritesTheSnapshotAsAPpm) {
  ::setenv("TMPDIR", folder_.c_str(), 1);
  Drawn d = draw(64, 2, 3, probe_bits(2));
  const fs::path dump = folder_ / "framewell-readiness-probe-frame-7.ppm";

  ::setenv("FRAMEWELL_READINESS_PROBE_DUMP", "true", 1);
  ::testing::internal::CaptureStderr();
  const auto first = decode_readiness_probe(d.pixels, 64, 2, 3, 7);
  ASSERT_FALSE(first);
  const std::string mismatch = first.error();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(dump));

  ::setenv("FRAMEWELL_READINESS_PROBE_DUMP", "1", 1);
  std::ofstream(dump) << "an earlier dump";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(decode_readiness_probe(d.pixels, 64, 2, 3, 7).error(), mismatch);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[readiness-probe] wrote debug dump " + dump.string() + "\n");
  std::ifstream in(dump, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string header = "P6\n64 5\n255\n";
  ASSERT_EQ(file.size(), header.size() + 64 * 5 * 3);
  EXPECT_EQ(file.substr(0, header.size()), header);
  // The first picture pixel (x 0, row 3): red x + y = 3, green y = 3, blue x = 0.
  const std::size_t first_picture = header.size() + 64 * 3 * 3;
  EXPECT_EQ(file.substr(first_picture, 3), std::string("\x03\x03\x00", 3));

  // A dump that cannot be written changes nothing in the answer.
  ::setenv("TMPDIR", (folder_ / "missing").c_str(), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(decode_readiness_probe(d.pixels, 64, 2, 3, 7).error(), mismatch);
  const std::string failed = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(failed.starts_with("[readiness-probe] failed to write debug dump " +
                                 (folder_ / "missing" / "framewell-readiness-probe-frame-7.ppm").string() + ": "))
      << failed;
  EXPECT_TRUE(failed.ends_with("\n"));
}

}  // namespace
}  // namespace fw::exports
