// build/bench/framewell-bench-image-encode: encode time of a screen-like RGBA frame (flat areas,
// text, a gradient) at 1920×1080 and 3840×2160 as PNG, JPEG (quality 90) and WebP with the sRGB
// profile, beside ImageMagick's `convert` (PNG, JPEG) and `cwebp` (WebP) on the same pixels, in
// the same run. Prints per size and format:
//
//   figure image_<size>_<format> ours=<ms> <peer>=<ms> ratio=<ours÷peer> ours_bytes=<n> <peer>_bytes=<n>
//   figure image_<size>_<format>_inprocess ours=<ms>
//
// "ours" runs build/framewell-image-encode as a process (start, read, encode, flush, rename), like
// the peers, which also start, read and write; "_inprocess" is the encoder alone, into memory. Times
// are medians of --runs runs (default 5). Equal settings: PNG deflate level 1 with adaptive filters,
// JPEG quality 90 with 4:4:4 sampling, WebP lossless with exact colour at effort 75, method 4 (our
// WebP ignores the quality, as the still export does). Files go to /dev/shm when it exists.
//
//   framewell-bench-image-encode [--runs N] [--sizes 1080p,2160p] [--tool PATH] [--convert PATH] [--cwebp PATH]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "export/byte_sink.h"
#include "export/color_space.h"
#include "export/image_encoding.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

extern "C" char** environ;

struct Size {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
};

struct Options {
  int runs = 5;
  std::vector<Size> sizes = {{"1080p", 1920, 1080}, {"2160p", 3840, 2160}};
  fs::path tool;
  std::string convert = fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
  std::string cwebp = "cwebp";
};

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr,
               "framewell-bench-image-encode: %s\n"
               "usage: framewell-bench-image-encode [--runs N] [--sizes 1080p,2160p] [--tool PATH] [--convert PATH] "
               "[--cwebp PATH]\n",
               problem.c_str());
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options options;
  options.tool = fs::canonical("/proc/self/exe").parent_path().parent_path() / "framewell-image-encode";
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) usage(flag + " needs a value");
    const std::string value = argv[++i];
    if (flag == "--runs") {
      options.runs = std::atoi(value.c_str());
      if (options.runs < 1) usage("--runs needs a positive number");
    } else if (flag == "--sizes") {
      std::vector<Size> chosen;
      for (const Size& size : Options{}.sizes)
        if (value.find(size.name) != std::string::npos) chosen.push_back(size);
      if (chosen.empty()) usage("--sizes takes 1080p and/or 2160p");
      options.sizes = chosen;
    } else if (flag == "--tool") {
      options.tool = value;
    } else if (flag == "--convert") {
      options.convert = value;
    } else if (flag == "--cwebp") {
      options.cwebp = value;
    } else {
      usage("unknown argument " + flag);
    }
  }
  return options;
}

// A desktop-like frame: a gradient wallpaper, flat window rectangles with title bars, and rows of
// glyph-sized marks standing for text. Deterministic.
Bytes screen_like_frame(std::uint32_t width, std::uint32_t height) {
  Bytes rgba(std::size_t{width} * height * 4);
  auto put = [&](std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
  };
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      put(x, y, static_cast<std::uint8_t>(40 + x * 80 / width), static_cast<std::uint8_t>(60 + y * 100 / height), 140);
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  const std::uint32_t windows = 6;
  for (std::uint32_t w = 0; w < windows; ++w) {
    const std::uint32_t left = width / 16 + w * width / 9, top = height / 12 + w * height / 14;
    const std::uint32_t right = std::min(width - 1, left + width / 2), bottom = std::min(height - 1, top + height / 2);
    for (std::uint32_t y = top; y < bottom; ++y) {
      for (std::uint32_t x = left; x < right; ++x) {
        const bool title = y < top + height / 40;
        put(x, y, title ? 220 : 250, title ? 220 : 250, title ? 225 : 250);
      }
    }
    // Text: rows of 7 × 12 cells, about half of each cell's pixels dark.
    for (std::uint32_t row = top + height / 30; row + 12 < bottom; row += 18) {
      for (std::uint32_t cell = left + 10; cell + 7 < right - 10; cell += 8) {
        if (next() % 9 == 0) continue;  // a blank between words
        const std::uint32_t bits = next();
        for (std::uint32_t dy = 0; dy < 12; ++dy)
          for (std::uint32_t dx = 0; dx < 7; ++dx)
            if ((bits >> ((dy * 7 + dx) % 31)) & 1) put(cell + dx, row + dy, 30, 30, 40);
      }
    }
  }
  return rgba;
}

void write_file(const fs::path& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) {
    std::fprintf(stderr, "framewell-bench-image-encode: could not write %s\n", path.c_str());
    std::exit(1);
  }
}

// Runs the command with its output discarded; answers its wall time in ms, or none when it failed.
std::optional<double> timed_run(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return ms;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The median time of `runs` runs of `command`; exits when one fails.
double median_run(const std::vector<std::string>& command, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto ms = timed_run(command);
    if (!ms) {
      std::string line;
      for (const auto& arg : command) line += arg + " ";
      std::fprintf(stderr, "framewell-bench-image-encode: failed: %s\n", line.c_str());
      std::exit(1);
    }
    times.push_back(*ms);
  }
  return median(times);
}

double median_of(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return median(times);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  const fs::path scratch_root = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path scratch = scratch_root / fmt::format("framewell-bench-image-{}", ::getpid());
  fs::create_directories(scratch);

  const auto profile = fw::exports::icc_profile(fw::exports::ColorSpace::srgb);
  const fs::path icc = scratch / "srgb.icc";
  write_file(icc, profile.data(), profile.size());

  for (const Size& size : options.sizes) {
    const Bytes pixels = screen_like_frame(size.width, size.height);
    const std::string geometry = fmt::format("{}x{}", size.width, size.height);
    const fs::path raw = scratch / fmt::format("{}.rgba", size.name);
    write_file(raw, pixels.data(), pixels.size());
    // cwebp reads RGBA from a PAM file (the header only adds a few bytes to read).
    const fs::path pam = scratch / fmt::format("{}.pam", size.name);
    {
      const std::string header = fmt::format("P7\nWIDTH {}\nHEIGHT {}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                                             size.width, size.height);
      Bytes file(header.begin(), header.end());
      file.insert(file.end(), pixels.begin(), pixels.end());
      write_file(pam, file.data(), file.size());
    }

    struct Format {
      const char* name;
      const char* extension;
      fw::exports::ImageFormat format;
      const char* peer;
      std::vector<std::string> peer_command;
    };
    const std::string rgba_input = fmt::format("rgba:{}", raw.string());
    const Format formats[] = {
        {"png", "png", fw::exports::ImageFormat::png, "convert",
         {options.convert, "-size", geometry, "-depth", "8", rgba_input, "-profile", icc.string(), "-define",
          "png:compression-level=1", "-define", "png:compression-filter=5", (scratch / "peer.png").string()}},
        {"jpeg", "jpg", fw::exports::ImageFormat::jpeg, "convert",
         {options.convert, "-size", geometry, "-depth", "8", rgba_input, "-profile", icc.string(), "-quality", "90",
          "-sampling-factor", "1x1", (scratch / "peer.jpg").string()}},
        {"webp", "webp", fw::exports::ImageFormat::webp, "cwebp",
         {options.cwebp, "-quiet", "-lossless", "-exact", "-q", "75", "-m", "4", pam.string(), "-o",
          (scratch / "peer.webp").string()}},
    };
    for (const Format& f : formats) {
      const fs::path ours_out = scratch / fmt::format("ours.{}", f.extension);
      const double ours = median_run({options.tool.string(), "--in", raw.string(), "--width", std::to_string(size.width),
                                      "--height", std::to_string(size.height), "--format", f.name, "--out",
                                      ours_out.string(), "--quality", "0.9", "--color-space", "srgb"},
                                     options.runs);
      const double peer = median_run(f.peer_command, options.runs);
      const auto ours_bytes = fs::file_size(ours_out);
      const auto peer_bytes = fs::file_size(f.peer_command.back());
      std::printf("figure image_%s_%s ours=%.1f %s=%.1f ratio=%.2f ours_bytes=%ju %s_bytes=%ju\n", size.name, f.name,
                  ours, f.peer, peer, ours / peer, static_cast<std::uintmax_t>(ours_bytes), f.peer,
                  static_cast<std::uintmax_t>(peer_bytes));

      const fw::exports::RgbaImage image{pixels, size.width, size.height};
      bool encoded = true;
      const double inprocess = median_of(options.runs, [&] {
        fw::exports::ByteVectorSink sink;
        encoded = encoded && fw::exports::encode_image(image, f.format, profile, 0.9f, sink).has_value();
      });
      if (!encoded) {
        std::fprintf(stderr, "framewell-bench-image-encode: in-process %s encode failed\n", f.name);
        return 1;
      }
      std::printf("figure image_%s_%s_inprocess ours=%.1f\n", size.name, f.name, inprocess);
      std::fflush(stdout);
    }
  }
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return 0;
}
