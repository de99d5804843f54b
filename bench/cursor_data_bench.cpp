// load_cursor_data on a one-hour "cursors.json" (1.2 million samples, one every 3 ms) beside a plain
// parse of the same bytes by the JSON library. Prints both times and their ratio. The command runs on
// the main thread, so its time is time the interface waits.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "recording/bundle_documents.h"
#include "recording/cursor_key_readers.h"

namespace {

double seconds_of(auto&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  using namespace fw::recording;
  char pattern[] = "/tmp/fw-recording-bench-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  std::vector<CursorPosition> samples;
  samples.reserve(1'200'000);
  for (std::uint64_t i = 0; i < 1'200'000; ++i) {
    const double t = static_cast<double>(i) * 0.003;
    const char* type = i % 500 == 0 ? "mouseDown" : i % 500 == 40 ? "mouseUp" : "position";
    samples.push_back({960 + 700 * std::sin(t * 0.7), 540 + 400 * std::cos(t * 1.3), i * 3, type, {}});
  }
  if (auto written = write_cursor_data(dir, samples); !written) {
    std::fprintf(stderr, "%s\n", written.error().c_str());
    return 1;
  }
  std::ifstream in(dir / "cursors.json", std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string bytes = buffer.str();

  std::size_t kept = 0, parsed = 0;
  const double load = seconds_of([&] { kept = load_cursor_data(dir / "cursors.json")->positions.size(); });
  const double plain = seconds_of([&] { parsed = nlohmann::json::parse(bytes).size(); });
  std::printf("%s", fmt::format("cursors.json: {} bytes, {} samples\n"
                                "load_cursor_data: {:.3f} s ({} samples kept)\n"
                                "nlohmann::json::parse: {:.3f} s ({} elements)\n"
                                "ratio load/parse: {:.2f}\n",
                                bytes.size(), samples.size(), load, kept, plain, parsed, load / plain)
                        .c_str());
  std::filesystem::remove_all(dir);
  return 0;
}
