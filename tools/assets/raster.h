// Small raster kit of the asset generators: linear float RGB images, a seeded random source and
// value noise. Everything is deterministic: the same seed gives the same bytes on every run.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fw::assets {

struct Rgb {
  float r = 0, g = 0, b = 0;
};

inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb operator*(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }
inline Rgb mix(Rgb a, Rgb b, float t) { return a * (1 - t) + b * t; }

// "#rrggbb" as 0..1 sRGB components.
constexpr Rgb hex(std::uint32_t v) {
  return {float((v >> 16) & 255) / 255.f, float((v >> 8) & 255) / 255.f, float(v & 255) / 255.f};
}

// Hue 0..1, saturation and lightness 0..1, as sRGB.
inline Rgb hsl(float h, float s, float l) {
  h -= std::floor(h);
  auto channel = [&](float n) {
    float k = std::fmod(n + h * 12.f, 12.f);
    float a = s * std::min(l, 1 - l);
    return l - a * std::max(-1.f, std::min({k - 3.f, 9.f - k, 1.f}));
  };
  return {channel(0), channel(8), channel(4)};
}

// A w x h picture of sRGB values, rows from the top.
struct Image {
  int width = 0, height = 0;
  std::vector<Rgb> px;
  Image(int w, int h) : width(w), height(h), px(std::size_t(w) * h) {}
  Rgb& at(int x, int y) { return px[std::size_t(y) * width + x]; }
  const Rgb& at(int x, int y) const { return px[std::size_t(y) * width + x]; }
};

// The mean of each factor x factor block.
Image downsample(const Image& image, int factor);

// 8-bit RGB with a seeded +-amplitude/255 grain (0: none), clamped.
std::vector<std::uint8_t> to_rgb8(const Image& image, float grain = 0, std::uint64_t seed = 0);

inline std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

// splitmix64: small, fast and the same everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // 0 <= value < 1.
  float uniform() { return float(next() >> 40) / float(1ull << 24); }
  float range(float lo, float hi) { return lo + (hi - lo) * uniform(); }
  int below(int n) { return int(next() % std::uint64_t(n)); }

 private:
  std::uint64_t state_;
};

// Smooth value noise in about -1..1 at lattice scale 1.
float value_noise(float x, float y, std::uint64_t seed);
// Four octaves of value noise.
float fractal_noise(float x, float y, std::uint64_t seed);

inline float smoothstep(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.f, 1.f);
  return t * t * (3 - 2 * t);
}

}  // namespace fw::assets
