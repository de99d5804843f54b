// The writer's BGRX → YUV 4:2:0 converter: exact BT.709 limited-range values, the 2 × 2 chroma
// mean, slices that change nothing, and no visible change from the FFmpeg scaler it replaced.
#include "video_encoder/i420_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

using fw::native::I420Converter;
using fw::native::I420Planes;

struct Bgrx {
  int width, height, stride;
  std::vector<std::uint8_t> bytes;
  Bgrx(int w, int h) : width(w), height(h), stride(w * 4 + 12), bytes(static_cast<std::size_t>(stride) * h, 0) {}
  std::uint8_t* at(int x, int y) { return &bytes[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4]; }
  void set(int x, int y, int r, int g, int b, int a = 255) {
    std::uint8_t* p = at(x, y);
    p[0] = static_cast<std::uint8_t>(b), p[1] = static_cast<std::uint8_t>(g), p[2] = static_cast<std::uint8_t>(r);
    p[3] = static_cast<std::uint8_t>(a);
  }
};

struct Yuv {
  int width, height;
  std::vector<std::uint8_t> y, u, v;
  Yuv(int w, int h)
      : width(w), height(h), y(static_cast<std::size_t>(w) * h, 0xee),
        u(static_cast<std::size_t>(w / 2) * (h / 2), 0xee), v(u.size(), 0xee) {}
  I420Planes planes() { return {y.data(), width, u.data(), width / 2, v.data(), width / 2}; }
  int luma(int x, int row) const { return y[static_cast<std::size_t>(row) * width + x]; }
  int cb(int x, int row) const { return u[static_cast<std::size_t>(row) * (width / 2) + x]; }
  int cr(int x, int row) const { return v[static_cast<std::size_t>(row) * (width / 2) + x]; }
};

Yuv convert(Bgrx& image, int threads) {
  Yuv out(image.width & ~1, image.height & ~1);
  I420Converter converter(threads);
  converter.convert(image.bytes.data(), image.stride, image.width, image.height, out.planes());
  return out;
}

// The BT.709 limited-range formulas in doubles, for one pixel's (or a block mean's) R, G, B.
struct Reference {
  double y, cb, cr;
};
Reference reference(double r, double g, double b) {
  const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  return {16 + 219.0 / 255 * luma, 128 + 224.0 / 255 * (b - luma) / 1.8556, 128 + 224.0 / 255 * (r - luma) / 1.5748};
}

Bgrx noise(int w, int h, unsigned seed) {
  Bgrx image(w, h);
  std::mt19937 random(seed);
  for (auto& byte : image.bytes) byte = static_cast<std::uint8_t>(random());
  return image;
}

// Colours whose planes are known: the limits of the range and the primaries.
TEST(I420Converter, SolidColoursLandOnTheirBt709LimitedValues) {
  struct Case {
    const char* name;
    int r, g, b, y, cb, cr;
  } cases[] = {
      {"black", 0, 0, 0, 16, 128, 128},       {"white", 255, 255, 255, 235, 128, 128},
      {"grey", 128, 128, 128, 126, 128, 128}, {"red", 255, 0, 0, 63, 102, 240},
      {"green", 0, 255, 0, 173, 42, 26},      {"blue", 0, 0, 255, 32, 240, 118},
  };
  for (const auto& c : cases) {
    Bgrx image(6, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) image.set(x, y, c.r, c.g, c.b);
    const Yuv out = convert(image, 1);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(out.luma(x, y), c.y) << c.name;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(out.cb(x, y), c.cb) << c.name;
        EXPECT_EQ(out.cr(x, y), c.cr) << c.name;
      }
  }
}

// Every sample of a noise image is the formula's value rounded (±1 where fixed point rounds the
// other way), chroma from the mean of its 2 × 2 block; the fourth byte changes nothing.
TEST(I420Converter, NoiseMatchesTheFormulaAndIgnoresAlpha) {
  Bgrx image = noise(64, 32, 7);
  const Yuv out = convert(image, 1);
  int off_by_one = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const std::uint8_t* p = image.at(x, y);
      const int want = static_cast<int>(std::lround(reference(p[2], p[1], p[0]).y));
      ASSERT_LE(std::abs(out.luma(x, y) - want), 1) << x << "," << y;
      off_by_one += out.luma(x, y) != want;
    }
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      double r = 0, g = 0, b = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const std::uint8_t* p = image.at(2 * x + dx, 2 * y + dy);
          b += p[0] / 4.0, g += p[1] / 4.0, r += p[2] / 4.0;
        }
      const Reference want = reference(r, g, b);
      ASSERT_LE(std::abs(out.cb(x, y) - want.cb), 0.51 + 1) << x << "," << y;
      ASSERT_LE(std::abs(out.cr(x, y) - want.cr), 0.51 + 1) << x << "," << y;
    }
  EXPECT_LT(off_by_one, 64 * 32 / 100);

  Bgrx opaque = image;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) opaque.at(x, y)[3] = 255;
  const Yuv same = convert(opaque, 1);
  EXPECT_EQ(same.y, out.y);
  EXPECT_EQ(same.u, out.u);
  EXPECT_EQ(same.v, out.v);
}

// Slices give the bytes of one pass, for sizes that do not split evenly; an odd last column and
// row are left out and nothing outside the planes is written.
TEST(I420Converter, SlicesGiveTheBytesOfOnePass) {
  struct Size {
    int width, height;
  } sizes[] = {{2, 2}, {34, 130}, {1921, 1081}, {1280, 1082}, {640, 262}};
  for (const auto& size : sizes) {
    Bgrx image = noise(size.width, size.height, static_cast<unsigned>(size.width * 31 + size.height));
    const Yuv one = convert(image, 1);
    for (int threads : {2, 3, 4}) {
      const Yuv sliced = convert(image, threads);
      EXPECT_EQ(sliced.y, one.y) << size.width << "x" << size.height << " threads " << threads;
      EXPECT_EQ(sliced.u, one.u) << size.width << "x" << size.height << " threads " << threads;
      EXPECT_EQ(sliced.v, one.v) << size.width << "x" << size.height << " threads " << threads;
    }
    if (size.width % 2 || size.height % 2) {
      Bgrx changed = image;
      for (int y = 0; y < size.height; ++y) changed.set(size.width - 1, y, 1, 2, 3);
      for (int x = 0; x < size.width; ++x) changed.set(x, size.height - 1, 1, 2, 3);
      EXPECT_EQ(convert(changed, 2).y, one.y);
    }
  }
  // One converter, many frames: each call waits for its own slices.
  I420Converter converter(3);
  for (int frame = 0; frame < 50; ++frame) {
    Bgrx image(640, 480);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) image.set(x, y, frame * 5, 0, 0);
    Yuv out(640, 480);
    converter.convert(image.bytes.data(), image.stride, 640, 480, out.planes());
    ASSERT_EQ(out.luma(639, 479), static_cast<int>(std::lround(reference(frame * 5, 0, 0).y))) << frame;
  }
}

// Against FFmpeg's scaler (BT.709, limited range, bilinear), which the writer used before: a 1080p
// picture of gradients differs by at most one step in any plane. (At a hard edge the two differ by
// design: the scaler's chroma spreads over four rows, the mean keeps to its own two.)
TEST(I420Converter, NoVisibleChangeFromTheFfmpegScaler) {
  const int w = 1920, h = 1080;
  Bgrx image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.set(x, y, x * 255 / w, y * 255 / h, (x + y) * 255 / (w + h));
  const Yuv ours = convert(image, 2);

  Yuv theirs(w, h);
  SwsContext* sws = sws_alloc_context();
  ASSERT_NE(sws, nullptr);
  av_opt_set_int(sws, "srcw", w, 0);
  av_opt_set_int(sws, "srch", h, 0);
  av_opt_set_int(sws, "src_format", AV_PIX_FMT_BGRA, 0);
  av_opt_set_int(sws, "dstw", w, 0);
  av_opt_set_int(sws, "dsth", h, 0);
  av_opt_set_int(sws, "dst_format", AV_PIX_FMT_YUV420P, 0);
  av_opt_set_int(sws, "sws_flags", SWS_BILINEAR, 0);
  ASSERT_GE(sws_init_context(sws, nullptr, nullptr), 0);
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  const std::uint8_t* src[4] = {image.bytes.data(), nullptr, nullptr, nullptr};
  const int src_stride[4] = {image.stride, 0, 0, 0};
  std::uint8_t* dst[4] = {theirs.y.data(), theirs.u.data(), theirs.v.data(), nullptr};
  const int dst_stride[4] = {w, w / 2, w / 2, 0};
  sws_scale(sws, src, src_stride, 0, h, dst, dst_stride);
  sws_freeContext(sws);

  const auto largest_step = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int most = 0;
    for (std::size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
  };
  EXPECT_LE(largest_step(ours.y, theirs.y), 1);
  EXPECT_LE(largest_step(ours.u, theirs.u), 1);
  EXPECT_LE(largest_step(ours.v, theirs.v), 1);
}

}  // namespace
