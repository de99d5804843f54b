/*
 * Collects facts about the machine and its processes from system files, system calls and ps, and
 * turns them into the text section of a crash report. gather_linux_system_facts does the reading
 * and hands raw text to the parsers, which fill SystemFacts; system_diagnostics_section then
 * formats that struct without touching the system. The parsers share small helpers that split text
 * into views, so the source text must outlive those views. Input that can't be read or parsed
 * leaves its fact empty, and most such facts simply drop their line.
 */
#include "diagnostics/system_diagnostics.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "diagnostics/run_command.h"

namespace fw::diagnostics {
namespace {

std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Returns views into the text, so it must not be given a temporary string. A final newline adds no
// empty last line, but blank lines inside are kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    // find answers npos for a last line without a newline; min turns that into the end of the
    // text.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Splits at runs of spaces and tabs, so fields are never empty. A carriage return is not a
// separator here, which is why callers trim where it could matter.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    if (at > start) fields.push_back(line.substr(start, at - start));
  }
  return fields;
}

// Accepts the text only if the whole of it is a decimal number, with one optional plus sign that
// from_chars itself would refuse. "12x", "-1", an empty text and a value beyond 64 bits give
// nothing.
std::optional<std::uint64_t> read_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Sticks at the largest value instead of wrapping, so a huge count can't turn into a small size.
std::uint64_t kib_to_bytes(std::uint64_t kib) { return kib > UINT64_MAX / 1024 ? UINT64_MAX : kib * 1024; }

std::optional<std::string> read_text_file(const char* path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::string> first_line_of_file(const char* path) {
  auto text = read_text_file(path);
  if (!text) return std::nullopt;
  // Only the first line counts: if it is blank, the fact is missing even when later lines have
  // text.
  const std::string_view line = trim(lines_of(*text).empty() ? std::string_view() : lines_of(*text).front());
  if (line.empty()) return std::nullopt;
  return std::string(line);
}

// "1920", "-1920", "982.5": the shortest decimal without exponent.
std::string plain_number(double value) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  // Fixed notation can need more than 64 characters, as for 1e300 with its 301 digits; to_chars
  // then reports an error and fmt's default form is used.
  if (error != std::errc()) return fmt::format("{}", value);
  std::string text(buffer, end);
  return text == "-0" ? "0" : text;
}

// The kind of a WebKit helper process by its program's name, or none for other processes.
std::optional<std::string_view> helper_kind(std::string_view command) {
  // Only the first word of the command line is looked at, so "bash -c WebKitWebProcess" is not
  // taken for a helper.
  const std::string_view program = fields_of(command).empty() ? std::string_view() : fields_of(command).front();
  // Keeps what follows the last slash: "/usr/libexec/WebKitGPUProcess" becomes "WebKitGPUProcess".
  // Without a slash the whole word is the name.
  const std::string_view name = program.substr(program.rfind('/') == std::string_view::npos ? 0 : program.rfind('/') + 1);
  if (!name.starts_with("WebKit") || name.find("Process") == std::string_view::npos) return std::nullopt;
  if (name.starts_with("WebKitWebProcess")) return "WebContent";
  if (name.starts_with("WebKitNetworkProcess")) return "Networking";
  if (name.starts_with("WebKitGPUProcess")) return "GPU";
  return "Other";
}

}  // namespace

std::string format_byte_size(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // The unit is chosen before rounding, so 1048575 bytes stay at 1023.999 KB and print as "1024.0
  // KB". TB is the last unit, and larger values just grow in it.
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

std::string system_diagnostics_section(const SystemFacts& facts) {
  std::vector<std::string> lines;
  const auto add = [&](std::string_view label, const std::optional<std::string>& value) {
    if (value) lines.push_back(fmt::format("- {}: {}", label, *value));
  };
  add("OS version", facts.os_version);
  add("Model", facts.model);
  add("Model identifier", facts.model_identifier);
  add("CPU", facts.cpu);
  if (facts.logical_cores) lines.push_back(fmt::format("- CPU cores: {} logical", *facts.logical_cores));
  add("System firmware", facts.firmware);

  // Keeps a missing field apart from a field that is zero, so a real zero is still printed.
  const auto mem = [&](std::string_view key) -> std::optional<std::uint64_t> {
    auto it = facts.meminfo.find(key);
    return it == facts.meminfo.end() ? std::nullopt : std::optional(it->second);
  };
  if (auto total = mem("MemTotal")) lines.push_back("- Physical memory: " + format_byte_size(*total));
  std::vector<std::string> parts;
  // The order of the pairs is the order in the line. Fields the kernel didn't report are skipped,
  // and the line goes away when none is left.
  for (auto [key, word] : {std::pair{"MemFree", "free"}, {"MemAvailable", "available"}, {"Active", "active"},
                           {"Inactive", "inactive"}, {"Cached", "cached"}}) {
    if (auto bytes = mem(key)) parts.push_back(fmt::format("{} {}", word, format_byte_size(*bytes)));
  }
  if (!parts.empty()) {
    std::string line = "- VM memory: " + fmt::format("{}", fmt::join(parts, ", "));
    if (facts.page_size > 0) line += " (page size " + format_byte_size(facts.page_size) + ")";
    lines.push_back(std::move(line));
  }
  // Needs both fields; a machine without swap still gets "total 0 B, free 0 B".
  if (auto swap_total = mem("SwapTotal"), swap_free = mem("SwapFree"); swap_total && swap_free) {
    lines.push_back(fmt::format("- Swap: total {}, free {}", format_byte_size(*swap_total), format_byte_size(*swap_free)));
  }

  if (facts.host_rss_kib) {
    lines.push_back(fmt::format("- Framewell host process: pid {}, RSS {}, elapsed {}", facts.host_pid,
                                format_byte_size(kib_to_bytes(*facts.host_rss_kib)), facts.host_elapsed.value_or("unknown")));
  }
  // The map sorts the kinds by name, which keeps the line's order independent of the order in ps.
  // Its keys are views of the literals in helper_kind, so they don't depend on the process
  // entries.
  std::map<std::string_view, std::uint64_t> by_kind;
  std::uint64_t total_kib = 0, count = 0;
  for (const ProcessFact& process : facts.processes) {
    auto kind = helper_kind(process.command);
    if (!kind) continue;
    by_kind[*kind] += process.rss_kib;
    total_kib += process.rss_kib;
    ++count;
  }
  if (count > 0) {
    std::vector<std::string> kinds;
    for (const auto& [kind, kib] : by_kind) kinds.push_back(fmt::format("{} {}", kind, format_byte_size(kib_to_bytes(kib))));
    lines.push_back(fmt::format("- Visible WebKit helpers: {} processes, RSS {} total ({}, system-wide)", count,
                                format_byte_size(kib_to_bytes(total_kib)), fmt::join(kinds, ", ")));
  }

  if (facts.displays.empty()) {
    lines.push_back("- Displays: none reported");
  } else {
    lines.push_back(fmt::format("- Displays: {} active", facts.displays.size()));
    for (const DisplayFact& d : facts.displays) {
      lines.push_back(fmt::format("  - {}: x={} y={} width={} height={}", d.id, plain_number(d.x), plain_number(d.y),
                                  plain_number(d.width), plain_number(d.height)));
    }
  }
  bool render = false;
  // The label must begin with "render-window"; "editor-render-window" doesn't count.
  for (const std::string& label : facts.window_labels) render = render || label.starts_with("render-window");
  lines.push_back(fmt::format("- Render windows active: {}", render ? "yes" : "no"));

  // The underline's 18 dashes match the length of the title and must change with it.
  std::string text = "System diagnostics\n" + std::string(18, '-') + "\n";
  for (const std::string& line : lines) text += line + "\n";
  text += "\n";
  return text;
}

std::optional<std::string> os_release_pretty_name(std::string_view os_release) {
  for (std::string_view line : lines_of(os_release)) {
    line = trim(line);
    if (!line.starts_with("PRETTY_NAME=")) continue;
    // Skips the 12 characters of "PRETTY_NAME=".
    std::string_view value = line.substr(12);
    // Removes quotes only as a matching pair. The size check keeps a lone quote from counting as
    // both ends. Backslash escapes inside the value are left as they are.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> cpuinfo_model_name(std::string_view cpuinfo) {
  for (std::string_view line : lines_of(cpuinfo)) {
    const std::size_t colon = line.find(':');
    // The label is padded with a tab before the colon, so it is trimmed before the comparison. The
    // first processor with a non-empty name decides.
    if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "model name") continue;
    const std::string_view value = trim(line.substr(colon + 1));
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

std::map<std::string, std::uint64_t, std::less<>> parse_meminfo(std::string_view meminfo) {
  std::map<std::string, std::uint64_t, std::less<>> values;
  for (std::string_view line : lines_of(meminfo)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const auto fields = fields_of(line.substr(colon + 1));
    if (fields.empty()) continue;
    const auto number = read_u64(fields[0]);
    if (!number) continue;
    const bool kib = fields.size() > 1 && fields[1] == "kB";
    // "MemTotal: 100 kB" is stored as 102400, while a field without the unit, such as
    // HugePages_Total, keeps its bare number. If a name comes twice, the later line wins.
    values[std::string(trim(line.substr(0, colon)))] = kib ? kib_to_bytes(*number) : *number;
  }
  return values;
}

void parse_host_ps(std::string_view output, SystemFacts& facts) {
  const auto fields = fields_of(trim(output));
  if (fields.empty()) return;
  const auto rss = read_u64(fields[0]);
  // Returns before anything is written, so unusable output leaves the facts as they were; a size
  // without an elapsed time is still accepted.
  if (!rss) return;
  facts.host_rss_kib = *rss;
  if (fields.size() > 1) facts.host_elapsed = std::string(fields[1]);
}

std::vector<ProcessFact> parse_process_list(std::string_view output) {
  std::vector<ProcessFact> processes;
  for (std::string_view line : lines_of(output)) {
    line = trim(line);
    const auto fields = fields_of(line);
    if (fields.empty()) continue;
    const auto rss = read_u64(fields[0]);
    if (!rss) continue;
    // The command is cut from the line rather than joined from the fields, so spacing between
    // arguments survives. This relies on the trim above, which puts the first field at offset 0.
    processes.push_back({*rss, std::string(trim(line.substr(fields[0].size())))});
  }
  return processes;
}

SystemFacts gather_linux_system_facts(std::vector<DisplayFact> displays, std::vector<std::string> window_labels) {
  SystemFacts facts;
  if (auto text = read_text_file("/etc/os-release")) facts.os_version = os_release_pretty_name(*text);
  // Falls back to the kernel's name and release when os-release is missing or has no usable
  // PRETTY_NAME.
  if (!facts.os_version) {
    struct utsname names {};
    if (::uname(&names) == 0) facts.os_version = fmt::format("{} {}", names.sysname, names.release);
  }
  facts.model = first_line_of_file("/sys/class/dmi/id/product_name");
  facts.model_identifier = first_line_of_file("/sys/class/dmi/id/product_version");
  if (auto text = read_text_file("/proc/cpuinfo")) facts.cpu = cpuinfo_model_name(*text);
  // sysconf answers -1 on failure, which must not reach the unsigned conversion.
  if (const long cores = ::sysconf(_SC_NPROCESSORS_ONLN); cores > 0) facts.logical_cores = static_cast<unsigned>(cores);
  facts.firmware = first_line_of_file("/sys/class/dmi/id/bios_version");
  if (auto text = read_text_file("/proc/meminfo")) facts.meminfo = parse_meminfo(*text);
  if (const long page = ::sysconf(_SC_PAGESIZE); page > 0) facts.page_size = static_cast<std::uint64_t>(page);
  facts.host_pid = static_cast<int>(::getpid());
  // The pid has to be set before this call. The "=" after each column name suppresses the header
  // line, leaving just the values to parse.
  if (auto out = run_command_output("ps", {"-o", "rss=,etime=", "-p", std::to_string(facts.host_pid)})) {
    parse_host_ps(*out, facts);
  }
  if (auto out = run_command_output("ps", {"-axo", "rss=,args="})) facts.processes = parse_process_list(*out);
  facts.displays = std::move(displays);
  facts.window_labels = std::move(window_labels);
  return facts;
}

}  // namespace fw::diagnostics
