// framewell-image-encode: one RGBA frame to an exported image file, through the same chain as the
// still export (temporary file beside the destination, the colour space's ICC profile from the
// native layer, the encoder, the export mark, flush and rename). A test and benchmark tool.
//
//   framewell-image-encode --in RAW --width W --height H --format png|jpg|jpeg|webp --out PATH
//                          [--quality Q] [--color-space NAME | --icc FILE | --no-profile]
//
// RAW holds W × H × 4 RGBA bytes, rows top to bottom. Q is the JPEG quality as a fraction 0..1
// (default 0.9). The profile is that of NAME (default "srgb"), or FILE's bytes as they are, or none.
// Success prints the destination path and exits 0; an export failure prints its text as one line on
// standard error and exits 1, leaving no temporary file and the destination as it was; a malformed
// command line exits 2.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "export/color_space.h"
#include "export/image_encoding.h"
#include "export/image_export_writer.h"
#include "export_helpers.h"

namespace {

using fw::exports::ImageFormat;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kMaxPixels = 536'870'911;  // below 2^29, as the still export allows

struct Options {
  std::string in;
  std::string out;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::string> format;
  std::optional<float> quality;
  std::optional<std::string> color_space;
  std::optional<std::string> icc_file;
  bool no_profile = false;
};

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr,
               "framewell-image-encode: %s\n"
               "usage: framewell-image-encode --in RAW --width W --height H --format png|jpg|jpeg|webp --out PATH\n"
               "                              [--quality Q] [--color-space NAME | --icc FILE | --no-profile]\n",
               problem.c_str());
  std::exit(2);
}

// The export's failure: its text on one line.
int fail(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

std::uint32_t parse_side(std::string_view flag, std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) usage(fmt::format("{} needs a whole number of pixels", flag));
  return value;
}

float parse_quality(std::string_view text) {
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
    usage("--quality needs a number (a fraction from 0 to 1)");
  }
  return value;
}

Options parse(int argc, char** argv) {
  Options options;
  int profile_choices = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(fmt::format("{} needs a value", flag));
      return argv[++i];
    };
    if (flag == "--in") {
      options.in = value();
    } else if (flag == "--out") {
      options.out = value();
    } else if (flag == "--width") {
      options.width = parse_side(flag, value());
    } else if (flag == "--height") {
      options.height = parse_side(flag, value());
    } else if (flag == "--format") {
      options.format = value();
    } else if (flag == "--quality") {
      options.quality = parse_quality(value());
    } else if (flag == "--color-space") {
      options.color_space = value();
      ++profile_choices;
    } else if (flag == "--icc") {
      options.icc_file = value();
      ++profile_choices;
    } else if (flag == "--no-profile") {
      options.no_profile = true;
      ++profile_choices;
    } else {
      usage(fmt::format("unknown argument {}", flag));
    }
  }
  if (options.in.empty() || options.out.empty() || !options.width || !options.height || !options.format) {
    usage("--in, --width, --height, --format and --out are required");
  }
  if (profile_choices > 1) usage("give at most one of --color-space, --icc and --no-profile");
  return options;
}

std::expected<Bytes, std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string{std::strerror(errno)});
  Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::unexpected(std::string{"read error"});
  return bytes;
}

// "srgb" after trimming and lower-casing, or a Display P3 name; anything else is refused here (the
// export itself takes unknown names as sRGB).
bool is_known_color_space(const std::string& name) {
  if (fw::exports::is_display_p3_name(name.c_str())) return true;
  const auto first = name.find_first_not_of(" \t\n\r\v\f");
  if (first == std::string::npos) return false;
  std::string folded = name.substr(first, name.find_last_not_of(" \t\n\r\v\f") + 1 - first);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded == "srgb";
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  const std::uint32_t width = *options.width;
  const std::uint32_t height = *options.height;
  if (width == 0 || height == 0 || std::uint64_t{width} * height > kMaxPixels) {
    return fail("Invalid image export dimensions");
  }
  const auto format = fw::exports::image_format_from_name(*options.format);
  if (!format) return fail("Unsupported image format");
  const std::string color_space = options.color_space.value_or("srgb");
  if (!options.icc_file && !options.no_profile && !is_known_color_space(color_space)) {
    return fail(fmt::format("Unknown color space: {} (srgb, display-p3, display_p3 or p3)", color_space));
  }

  auto pixels = read_file(options.in);
  if (!pixels) return fail(fmt::format("Could not read RAW input {}: {}", options.in, pixels.error()));
  const std::uint64_t expected = std::uint64_t{width} * height * 4;
  if (pixels->size() != expected) {
    return fail(fmt::format("RAW input {} holds {} bytes, not {}x{}x4 = {}", options.in, pixels->size(), width,
                            height, expected));
  }
  Bytes file_profile;
  if (options.icc_file) {
    auto read = read_file(*options.icc_file);
    if (!read) return fail(fmt::format("Could not read ICC profile {}: {}", *options.icc_file, read.error()));
    file_profile = std::move(*read);
  }

  const std::filesystem::path destination = options.out;
  const Bytes profile = options.no_profile ? Bytes{}
                        : options.icc_file ? file_profile
                                           : fw::exports::fetch_icc_profile(&export_color_space_icc_profile,
                                                                            color_space.c_str());
  const fw::exports::RgbaImage image{*pixels, width, height};
  if (auto written = fw::exports::write_image_export(destination, image, *format, profile, options.quality); !written) {
    return fail(written.error());
  }
  std::printf("%s\n", destination.c_str());
  return 0;
}
