/*
 * Measures this process's web processes through /proc and reads the cores and memory available to
 * it. A caller takes the set of pids before opening render windows, later asks for the largest
 * process outside that set, and notes the result for later sizing. The noted size is one
 * process-wide atomic, so it needs no lock.
 */
#include "export/render_memory.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace fw::exports {
namespace {

std::atomic<std::uint64_t> window_bytes{1ull << 30};

// Parent pid, name and resident bytes of /proc/<pid>/stat; false when it cannot be read.
bool read_stat(int pid, int& parent, std::string& name, std::uint64_t& resident) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return false;
  const auto open = text.find('(');
  // The name may itself contain parentheses or spaces, so it ends at the last closing one and the
  // fields are counted from there.
  const auto close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  name = text.substr(open + 1, close - open - 1);
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // Counting from the state field as 0, field 1 is the parent pid and field 21 the resident pages:
  // 1000 pages of 4096 bytes give 4096000.
  for (int i = 0; i <= 21 && fields >> field; ++i) {
    if (i == 1) parent = std::stoi(field);
    if (i == 21) resident = std::stoull(field) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  }
  return true;
}

template <typename Visit>
void each_web_process(Visit visit) {
  const int self = static_cast<int>(getpid());
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    int parent = 0;
    std::string command;
    std::uint64_t resident = 0;
    // A process can vanish during the scan, and malformed numbers make the conversions throw;
    // either way only that entry is skipped.
    try {
      if (!read_stat(std::stoi(name), parent, command, resident)) continue;
    } catch (...) {
      continue;
    }
    // Linux cuts process names to 15 characters, hence the shortened spelling. Only direct
    // children count.
    if (parent == self && command.starts_with("WebKitWebProces")) visit(std::stoi(name), resident);
  }
}

}  // namespace

std::set<int> web_process_ids() {
  std::set<int> ids;
  each_web_process([&ids](int pid, std::uint64_t) { ids.insert(pid); });
  return ids;
}

std::uint64_t largest_new_web_process_bytes(const std::set<int>& known) {
  std::uint64_t largest = 0;
  each_web_process([&](int pid, std::uint64_t resident) {
    if (!known.contains(pid)) largest = std::max(largest, resident);
  });
  return largest;
}

std::uint64_t render_window_resident_bytes() { return window_bytes.load(); }
void note_render_window_resident_bytes(std::uint64_t bytes) {
  // A measurement of 0 means no new process was found, so the previous size stays.
  if (bytes > 0) window_bytes.store(bytes);
}

std::uint32_t usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::uint32_t>(CPU_COUNT(&set));
  // `hardware_concurrency` may return 0 when it cannot tell; the result is then 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

std::uint64_t available_memory_bytes() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  while (in >> key >> kib >> unit) {
    if (key == "MemAvailable:") return kib * 1024;
  }
  return 0;
}

}  // namespace fw::exports
