/*
 * Shrinks float pictures, turns them into bytes and supplies repeatable noise. The noise functions
 * keep no state: fractal_noise sums value_noise, which blends hashed values at the four
 * surrounding lattice points. Grain instead draws from a Random local to the call, so equal
 * arguments give equal results.
 */
#include "raster.h"

namespace fw::assets {

// Needs a factor of at least 1. Rows and columns beyond the last full block are dropped.
Image downsample(const Image& image, int factor) {
  Image out(image.width / factor, image.height / factor);
  const float k = 1.f / float(factor * factor);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      Rgb sum;
      for (int dy = 0; dy < factor; ++dy)
        for (int dx = 0; dx < factor; ++dx) sum = sum + image.at(x * factor + dx, y * factor + dy);
      out.at(x, y) = sum * k;
    }
  }
  return out;
}

std::vector<std::uint8_t> to_rgb8(const Image& image, float grain, std::uint64_t seed) {
  std::vector<std::uint8_t> out(image.px.size() * 3);
  Random random(seed);
  auto byte = [](float v) { return std::uint8_t(std::clamp(std::lround(v * 255.f), 0l, 255l)); };
  for (std::size_t i = 0; i < image.px.size(); ++i) {
    // One offset serves all three channels, so the grain changes brightness and not hue. A grain
    // of 1.5 moves a byte by up to 1.5 levels before rounding.
    float n = grain > 0 ? (random.uniform() * 2 - 1) * grain / 255.f : 0.f;
    out[i * 3] = byte(image.px[i].r + n);
    out[i * 3 + 1] = byte(image.px[i].g + n);
    out[i * 3 + 2] = byte(image.px[i].b + n);
  }
  return out;
}

namespace {

// Hashes a lattice point to -1 <= value < 1. The top 24 bits are used because a float holds them
// exactly; going through uint32 gives negative coordinates a defined pattern.
float lattice(int x, int y, std::uint64_t seed) {
  std::uint64_t h = seed ^ (std::uint64_t(std::uint32_t(x)) * 0x9e3779b97f4a7c15ull) ^
                    (std::uint64_t(std::uint32_t(y)) * 0xc2b2ae3d27d4eb4full);
  h = (h ^ (h >> 31)) * 0xbf58476d1ce4e5b9ull;
  h ^= h >> 29;
  return float(h >> 40) / float(1ull << 23) - 1.f;
}

}  // namespace

float value_noise(float x, float y, std::uint64_t seed) {
  // floor, unlike a plain cast, also rounds down below zero: x = -0.25 lies in cell -1 at 0.75.
  // Neighbouring cells share their corner values, so no seam appears.
  const int xi = int(std::floor(x)), yi = int(std::floor(y));
  const float fx = x - float(xi), fy = y - float(yi);
  const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const float a = lattice(xi, yi, seed), b = lattice(xi + 1, yi, seed);
  const float c = lattice(xi, yi + 1, seed), d = lattice(xi + 1, yi + 1, seed);
  return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

float fractal_noise(float x, float y, std::uint64_t seed) {
  float sum = 0, amplitude = 0.5f;
  for (int octave = 0; octave < 4; ++octave) {
    sum += amplitude * value_noise(x, y, seed + std::uint64_t(octave) * 7919);
    // A step slightly off 2 keeps the octaves' lattice points from lining up regularly. The
    // amplitudes sum to 0.9375, which bounds the result.
    x *= 2.03f;
    y *= 2.03f;
    amplitude *= 0.5f;
  }
  return sum;
}

}  // namespace fw::assets
