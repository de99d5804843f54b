// Readiness-probe benchmark: decode_readiness_probe with its crop on a 1920 × (1080 + 18) snapshot,
// beside a plain copy of the same 1920 × 1080 picture bytes into a new buffer. Medians of many calls.
// Prints "figure probe_decode_1080p ours=<µs> memcpy=<µs> ratio=<ours÷memcpy>".
// Usage: framewell-bench-probe [--calls N] (default 300).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "export/readiness_probe.h"

namespace {

constexpr std::size_t kWidth = 1920, kHeight = 1080, kProbe = 18;
constexpr std::uint32_t kFrame = 1234;

// A snapshot whose band encodes kFrame as 32 black or white column bands.
std::vector<std::uint8_t> snapshot() {
  const std::uint32_t value = kFrame & fw::exports::kProbeFrameMask;
  const std::uint32_t check = (value & 0xFF) ^ ((value >> 8) & 0xFF) ^ 0xA5;
  const std::uint32_t bits = 0b0101u | (value << 4) | (check << 24);
  std::vector<std::uint8_t> pixels(kWidth * (kProbe + kHeight) * 4);
  for (std::size_t y = 0; y < kProbe + kHeight; ++y)
    for (std::size_t x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &pixels[(y * kWidth + x) * 4];
      const std::uint8_t shade = y < kProbe ? (((bits >> (x * 32 / kWidth)) & 1) ? 255 : 0)
                                            : static_cast<std::uint8_t>(x ^ y);
      p[0] = p[1] = p[2] = shade;
      p[3] = 255;
    }
  return pixels;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int calls = 300;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--calls") calls = std::max(1, std::atoi(argv[i + 1]));
  const std::vector<std::uint8_t> source = snapshot();
  std::vector<double> ours, plain;
  std::size_t checksum = 0;
  for (int i = 0; i < calls; ++i) {
    std::vector<std::uint8_t> input = source;  // taken over by the decoder; made outside the timing
    auto start = std::chrono::steady_clock::now();
    auto picture = fw::exports::decode_readiness_probe(std::move(input), kWidth, kHeight, kProbe, kFrame);
    ours.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    if (!picture) {
      std::fprintf(stderr, "probe did not decode: %s\n", picture.error().c_str());
      return 1;
    }
    checksum += picture->size();

    start = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> copy(source.begin() + kWidth * kProbe * 4, source.end());
    plain.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    checksum += copy.size();
  }
  const double a = median(ours), b = median(plain);
  std::printf("figure probe_decode_1080p ours=%.1f memcpy=%.1f ratio=%.3f\n", a, b, a / b);
  return checksum == 0;
}
