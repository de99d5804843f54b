// The "System diagnostics" section of a crash report: what machine, how its memory stood, the
// application's and WebKit's processes, the displays and whether a render window was open. The facts
// come from a provider (the Linux one reads /etc, /sys, /proc and ps); a missing fact leaves its
// line out and the section never fails.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw::diagnostics {

struct DisplayFact {
  std::uint32_t id = 0;
  double x = 0, y = 0, width = 0, height = 0;  // points, global desktop coordinates
};

// One process that ps lists: its resident size in KiB and its command line.
struct ProcessFact {
  std::uint64_t rss_kib = 0;
  std::string command;
};

struct SystemFacts {
  std::optional<std::string> os_version;
  std::optional<std::string> model;
  std::optional<std::string> model_identifier;
  std::optional<std::string> cpu;
  std::optional<unsigned> logical_cores;
  std::optional<std::string> firmware;
  // /proc/meminfo fields by name ("MemTotal", "MemFree", …), in bytes.
  std::map<std::string, std::uint64_t, std::less<>> meminfo;
  std::uint64_t page_size = 0;
  int host_pid = 0;
  std::optional<std::uint64_t> host_rss_kib;
  std::optional<std::string> host_elapsed;
  std::vector<ProcessFact> processes;  // every process of the machine; empty when ps failed
  std::vector<DisplayFact> displays;
  std::vector<std::string> window_labels;
};

// "512 B", "1.0 KB", "16.0 GB", … (powers of 1024, one decimal, at most TB).
std::string format_byte_size(std::uint64_t bytes);

// The section: title, underline, the lines of the facts that are there, and a final blank line.
std::string system_diagnostics_section(const SystemFacts& facts);

// Parsers of the Linux sources, pure.
std::optional<std::string> os_release_pretty_name(std::string_view os_release);
std::optional<std::string> cpuinfo_model_name(std::string_view cpuinfo);
std::map<std::string, std::uint64_t, std::less<>> parse_meminfo(std::string_view meminfo);
// "rss etime" of `ps -o rss=,etime= -p <pid>`.
void parse_host_ps(std::string_view output, SystemFacts& facts);
// The lines of `ps -axo rss=,args=`.
std::vector<ProcessFact> parse_process_list(std::string_view output);

// The facts of this machine and process; `displays` and `window_labels` are the caller's. Blocks
// while ps runs (each run at most 3 s).
SystemFacts gather_linux_system_facts(std::vector<DisplayFact> displays, std::vector<std::string> window_labels);

}  // namespace fw::diagnostics
