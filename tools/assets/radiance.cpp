/*
 * Decodes a Radiance picture held wholly in memory into linear float RGB. One cursor, `at`, runs
 * through the bytes: first the header lines up to an empty one, then the size line, then the rows.
 * Each row is unpacked into an interleaved four-byte buffer and converted from there, so both row
 * encodings share the conversion. Counts are compared with the remaining data and the row width
 * before anything is copied.
 */
#include "radiance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

namespace fw::assets {

std::expected<RadiancePicture, std::string> read_radiance(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("read " + path.string() + ": cannot open");
  const std::vector<std::uint8_t> data(std::istreambuf_iterator<char>(in), {});
  const auto fail = [&](const std::string& why) {
    return std::unexpected("read " + path.string() + ": " + why);
  };
  std::size_t at = 0;
  // Takes the text up to the next newline and moves past it. Data that ends without a newline
  // gives nullopt, so a cut header is told apart from an empty line.
  auto line = [&]() -> std::optional<std::string> {
    std::string text;
    while (at < data.size() && data[at] != '\n') text += char(data[at++]);
    if (at >= data.size()) return std::nullopt;
    ++at;
    return text;
  };
  RadiancePicture picture;
  for (;;) {
    auto text = line();
    if (!text) return fail("header has no end");
    if (text->empty()) break;
    picture.header.push_back(*text);
  }
  if (picture.header.empty() || picture.header.front() != "#?RADIANCE") return fail("not a Radiance picture");
  auto size = line();
  if (!size || std::sscanf(size->c_str(), "-Y %d +X %d", &picture.height, &picture.width) != 2 ||
      picture.width <= 0 || picture.height <= 0 || picture.width > 32767 || picture.height > 32767) {
    return fail("unsupported size line");
  }
  const int w = picture.width;
  picture.rgb.resize(std::size_t(w) * picture.height * 3);
  std::vector<std::uint8_t> row(std::size_t(w) * 4);
  for (int y = 0; y < picture.height; ++y) {
    if (at + 4 > data.size()) return fail("truncated at row " + std::to_string(y));
    // Decided anew for each row. Bytes 2, 2 and then the width, high byte first, mark a run-length
    // row: for 2048 they are 2, 2, 8, 0. Otherwise the four bytes already belong to the first
    // pixel, so `at` stays where it is.
    const bool rle = w >= 8 && data[at] == 2 && data[at + 1] == 2 && ((data[at + 2] << 8) | data[at + 3]) == w;
    if (rle) {
      at += 4;
      // The row holds all red bytes, then green, blue and exponent, each coded separately; writing
      // at x * 4 + c interleaves them.
      for (int c = 0; c < 4; ++c) {
        int x = 0;
        while (x < w) {
          if (at >= data.size()) return fail("truncated at row " + std::to_string(y));
          int count = data[at++];
          // Above 128 is a run, otherwise a literal stretch: 131, 7 means three sevens, while 3
          // means that the next three bytes are copied as they are.
          if (count > 128) {
            count -= 128;
            if (at >= data.size() || x + count > w) return fail("bad run at row " + std::to_string(y));
            const std::uint8_t value = data[at++];
            for (int i = 0; i < count; ++i) row[std::size_t(x++) * 4 + c] = value;
          } else {
            if (count == 0 || at + count > data.size() || x + count > w) return fail("bad run at row " + std::to_string(y));
            for (int i = 0; i < count; ++i) row[std::size_t(x++) * 4 + c] = data[at++];
          }
        }
      }
    } else {
      if (at + row.size() > data.size()) return fail("truncated at row " + std::to_string(y));
      std::copy_n(data.begin() + std::ptrdiff_t(at), row.size(), row.begin());
      at += row.size();
    }
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &row[std::size_t(x) * 4];
      // The three colour bytes share one exponent, biased by 128, with 8 more for the byte scale.
      // Colour byte 128 with exponent 129 gives 128.5 x 2^-7, about 1.004. Exponent 0 means black.
      const float scale = p[3] == 0 ? 0.f : std::ldexp(1.f, int(p[3]) - 136);
      float* out = &picture.rgb[(std::size_t(y) * w + x) * 3];
      out[0] = (p[0] + 0.5f) * scale * (p[3] != 0);
      out[1] = (p[1] + 0.5f) * scale * (p[3] != 0);
      out[2] = (p[2] + 0.5f) * scale * (p[3] != 0);
    }
  }
  return picture;
}

}  // namespace fw::assets
