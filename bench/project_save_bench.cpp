// One automatic `save_project_state` of a 1 MB editor state into a saves folder that holds 30
// automatic and 100 manual 1 MB saves (the retention rule reads and parses every one of them on the
// caller's thread), beside writing the same document bytes once to a new file (temporary, fsync,
// rename). Prints the median of each over the rounds (default 9; argument 1) and their ratio, and the
// first save of the process, which reads every save once before the rule remembers them.
//
//   build/bench/framewell-bench-project-save [rounds]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/atomic_file.h"
#include "common/json.h"
#include "library/project_saves.h"

namespace {

namespace fs = std::filesystem;

double seconds_of(auto&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// An editor state of about `bytes` bytes: clips with numbers, texts and nested objects.
std::string editor_state(std::size_t bytes) {
  std::string text = R"({"version":3,"clips":[)";
  for (int i = 0; text.size() < bytes; ++i) {
    if (i) text += ',';
    text += fmt::format(R"({{"id":"clip-{}","start":{},"end":{},"zoom":{{"scale":1.5,"x":0.25,"y":0.75}},)"
                        R"("label":"Clip number {} of the timeline","muted":false,"keys":[1,2,3,4]}})",
                        i, i * 0.0333, i * 0.0333 + 2.5, i);
  }
  return text + "]}";
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  char pattern[] = "/tmp/fw-bench-saves-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path bundle = pattern;
  const fs::path saves = bundle / "saves";
  fs::create_directories(saves);

  const std::string state = editor_state(1 << 20);
  const std::int64_t now = fw::library::wall_clock_unix_ms();
  auto seed = [&](std::int64_t timestamp, bool manual) {
    fw::json::Value doc = fw::json::Value::object();
    doc["data"] = *fw::json::parse(state);
    doc["label"] = nullptr;
    doc["manual"] = manual;
    doc["timestamp"] = timestamp;
    (void)fw::write_file_atomic(saves / fmt::format("{}.json", timestamp), fw::json::write(doc));
  };
  for (int i = 0; i < 30; ++i) seed(now - 1000 - i * 1000, false);
  for (int i = 0; i < 100; ++i) seed(now - 86400000LL * (i + 1), true);

  std::vector<double> save_times, write_times;
  std::string document_bytes;
  for (int round = 0; round < rounds; ++round) {
    // Each round's save makes 31 automatic saves; the rule deletes the oldest, so the folder stays.
    const std::int64_t stamp = now + round + 1;
    save_times.push_back(seconds_of([&] {
      auto entry = fw::library::write_project_save(bundle.string(), state, false, std::nullopt, [stamp] { return stamp; });
      if (!entry) std::fprintf(stderr, "save failed: %s\n", entry.error().c_str());
    }));
    if (document_bytes.empty()) document_bytes = fw::json::write(*fw::json::parse(
        R"({"data":)" + state + fmt::format(R"(,"label":null,"manual":false,"timestamp":{}}})", stamp)));
    write_times.push_back(seconds_of([&] {
      (void)fw::write_file_atomic(bundle / fmt::format("plain-{}.bin", round), document_bytes);
    }));
  }
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(saves)) files += entry.path().extension() == ".json";

  const double save = median(save_times), write = median(write_times);
  std::printf("automatic save into 30 automatic + 100 manual saves of %.1f MB: %8.2f ms (median of %d)\n",
              static_cast<double>(state.size()) / (1 << 20), save * 1e3, rounds);
  std::printf("writing the same %zu bytes once:                       %8.2f ms\n", document_bytes.size(), write * 1e3);
  std::printf("ratio save / write: %.1f   (saves folder now holds %zu files)\n", save / write, files);
  std::printf("first save of the process (every save read once):       %8.2f ms\n", save_times.front() * 1e3);
  fs::remove_all(bundle);
  return 0;
}
