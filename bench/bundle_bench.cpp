// Serving a bundle file through the embedded table (perfect-hash lookup and Brotli decoding) against
// reading the same uncompressed file from disk (warm page cache), for index.html and for the largest
// file of the bundle. Prints µs per request and the ratio after Google Benchmark's own table.
//
//   build-*/bench/fw_bundle_bench [--benchmark_min_time=…]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "config/asset_table.h"
#include "config/bundle_serving.h"

namespace {

// Returns an empty vector when the file cannot be opened or measured. An empty file looks the
// same, and read_from_disk reports both as an error.
std::vector<std::uint8_t> read_file(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0) {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    // One read may deliver fewer bytes than asked for, so the loop goes on from the bytes already
    // stored.
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // Cuts off the unread tail if the file ended early or a read failed, so the size is what was
    // really read.
    bytes.resize(done);
  }
  ::close(fd);
  return bytes;
}

void serve_from_table(benchmark::State& state, std::string key) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto response = fw::config::serve_bundle_path(key);
    if (!response) {
      state.SkipWithError("the table did not answer");
      // SkipWithError marks the run as failed but does not leave the loop body; without the break
      // the missing response would be used below.
      break;
    }
    bytes = response->body.size();
    // The body is not used otherwise, so this keeps the compiler from dropping the work being
    // timed.
    benchmark::DoNotOptimize(response->body.data());
  }
  // The last size stands for all iterations because each one serves the same key.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void read_from_disk(benchmark::State& state, std::string path) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto content = read_file(path);
    if (content.empty()) {
      state.SkipWithError("the file could not be read");
      break;
    }
    bytes = content.size();
    benchmark::DoNotOptimize(content.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Keeps Google Benchmark's console table and remembers each run's real time in µs.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Aggregates and failed runs are left out, and a repeated name keeps its last run. The adjusted
  // time is per iteration in the benchmark's unit, which is µs only because main registers both
  // kinds with kMicrosecond.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        microseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
  }
  std::map<std::string, double> microseconds;
};

}  // namespace

int main(int argc, char** argv) {
  const auto& table = fw::config::embedded_asset_table();
  // Starting from size 0 keeps index.html as the answer for an empty table; of equally large files
  // the first wins.
  std::string largest = "/index.html";
  std::size_t largest_size = 0;
  for (const auto& entry : table.entries()) {
    auto bytes = table.get(entry.key);
    if (bytes && bytes->size() > largest_size) {
      largest_size = bytes->size();
      largest = std::string(entry.key);
    }
  }

  std::vector<std::string> keys{"/index.html"};
  // When index.html is itself the largest file, it must not be registered twice under one name.
  if (largest != keys.front()) keys.push_back(largest);
  for (const std::string& key : keys) {
    benchmark::RegisterBenchmark(("table" + key).c_str(), serve_from_table, key)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("disk" + key).c_str(), read_from_disk, std::string(FW_UI_DIST_DIR) + key)
        ->Unit(benchmark::kMicrosecond);
  }

  // Initialize takes the benchmark flags out of argv, so whatever remains is unknown and ends the
  // program.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n%-40s %12s %12s %8s\n", "file", "table µs", "disk µs", "ratio");
  for (const std::string& key : keys) {
    auto table_time = reporter.microseconds.find("table" + key);
    auto disk_time = reporter.microseconds.find("disk" + key);
    // A filter on the command line or a failed run leaves no time for a name, so that file gets no
    // summary row.
    if (table_time == reporter.microseconds.end() || disk_time == reporter.microseconds.end()) continue;
    std::printf("%-40s %12.2f %12.2f %7.2fx\n", key.c_str(), table_time->second, disk_time->second,
                table_time->second / disk_time->second);
  }
  return 0;
}
