// The library scan of `list_framewell_files` over 300 recording bundles with saves (argument 1: the
// count), cold (every browser summary evaluated from its newest save) and warm (every summary a cache
// hit), beside reading and parsing the same metadata files and newest saves directly. Prints the
// three times and the ratios.
//
//   build/bench/framewell-bench-library-scan [bundles]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "common/atomic_file.h"
#include "common/file_read.h"
#include "common/json.h"
#include "library/library_scan.h"

namespace {

namespace fs = std::filesystem;

// Uses the steady clock, so a change of the system time cannot distort a figure. The callable's
// result is dropped, so callers pass values out through captured references.
double seconds_of(auto&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// An editor state of about 40 kB: one video overlay and many other timeline items.
std::string save_document(const fs::path& bundle, int number) {
  // Doubled braces are fmt's escape for literal JSON braces; single ones are placeholders.
  std::string overlays = fmt::format(R"({{"type":"video","from":0,"row":0,"durationInFrames":1800,"speed":1,)"
                                     R"("src":"{}","segments":[{{"startFrame":60,"endFrame":900,"speed":1.5}}]}})",
                                     (bundle / "recording" / "recording.mp4").string());
  // Each item brings its own leading comma, which works because the video overlay is already in
  // the list. Items start 30 frames apart and last 90, so neighbours overlap; cycling through four
  // rows keeps these items from colliding: item 0 covers frames 0 to 90 in row 0, and item 4
  // returns to that row at frame 120.
  for (int i = 0; i < 300; ++i) {
    overlays += fmt::format(R"(,{{"type":"{}","from":{},"durationInFrames":90,"row":{},"styles":{{"opacity":0.8}},)"
                            R"("content":"Caption {} of the timeline"}})",
                            i % 3 ? "text" : "zoom", i * 30, i % 4, i);
  }
  return fmt::format(R"({{"data":{{"compositionFps":60,"overlays":[{}]}},"label":null,"manual":false,"timestamp":{}}})",
                     overlays, number);
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, which the lower bound turns into one bundle.
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  // mkdtemp writes the chosen name over the X's, so this must be a writable array, and root can be
  // built only after the call.
  char pattern[] = "/tmp/fw-bench-library-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  ::setenv("FRAMEWELL_LIBRARY_ROOT", root.c_str(), 1);
  const std::string metadata =
      R"({"width":1920,"height":1080,"duration_ms":30000,"video_file":"recording.mp4","source_areas":[{"name":"Main"}]})";
  for (int i = 0; i < count; ++i) {
    const fs::path bundle = root / "Projects" / fmt::format("Recording {:04}.framewell", i);
    fs::create_directories(bundle / "recording");
    fs::create_directories(bundle / "saves");
    (void)fw::write_file_atomic(bundle / "recording" / "metadata.json", metadata);
    (void)fw::write_file_atomic(bundle / "recording" / "recording.mp4", std::string(4096, 'v'));
    // The largest s gives the newest save, 1700000000003.json. The direct read below opens that
    // name literally, so a different number of saves needs a change there too.
    for (int s = 1; s <= 3; ++s) {
      (void)fw::write_file_atomic(bundle / "saves" / fmt::format("{}.json", 1700000000000LL + s), save_document(bundle, s));
    }
  }

  std::size_t listed = 0;
  // The order matters: this first scan fills the summary cache that the next one hits. Cold refers
  // to the summaries, not the disk, as this process has just written the files.
  const double cold = seconds_of([&] { listed = fw::library::scan_library({}).size(); });
  const double warm = seconds_of([&] { listed = fw::library::scan_library({}).size(); });
  std::size_t parsed = 0;
  constexpr std::uint64_t kReadCap = 128ull << 20;
  // The baseline reads one metadata file and one save per bundle and skips the two older saves.
  const double direct = seconds_of([&] {
    for (const auto& entry : fs::directory_iterator(root / "Projects")) {
      auto meta = fw::read_whole_file(entry.path() / "recording" / "metadata.json", kReadCap);
      auto save = fw::read_whole_file(entry.path() / "saves" / "1700000000003.json", kReadCap);
      // Counts a bundle only when both files were read and parsed, so a printed number below the
      // bundle count reveals a baseline that did less work.
      if (meta && save && fw::json::parse(*meta) && fw::json::parse(*save)) ++parsed;
    }
  });

  std::printf("scan of %zu recording bundles, cold (summaries evaluated): %8.2f ms\n", listed, cold * 1e3);
  std::printf("scan of %zu recording bundles, warm (summary cache hits):   %8.2f ms\n", listed, warm * 1e3);
  std::printf("reading %zu metadata files and newest saves directly:      %8.2f ms\n", parsed, direct * 1e3);
  // Above 1 means slower than the direct read: 30 ms cold against 20 ms direct prints 1.50.
  std::printf("ratios: cold / direct %.2f, warm / direct %.2f\n", cold / direct, warm / direct);
  fs::remove_all(root);
  return 0;
}
