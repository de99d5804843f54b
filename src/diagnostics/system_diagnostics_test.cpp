// The System diagnostics section: its byte sizes, the Linux parsers and the lines of present facts.
#include "diagnostics/system_diagnostics.h"

#include <gtest/gtest.h>

#include <chrono>

#include "diagnostics/run_command.h"

namespace fw::diagnostics {
namespace {

// Covers both sides of the 1024 limit, rounding, and the cap at TB. 1048575 prints as "1024.0 KB"
// because the unit is settled before rounding, and UINT64_MAX is about 2^64 / 2^40 = 16777216 TB.
TEST(SystemDiagnostics, ByteSizes) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"}, {1048575, "1024.0 KB"},
      {1u << 30, "1.0 GB"}, {1ull << 50, "1024.0 TB"}, {UINT64_MAX, "16777216.0 TB"},
  };
  for (auto [bytes, text] : cases) EXPECT_EQ(format_byte_size(bytes), text) << bytes;
}

TEST(SystemDiagnostics, ParsesTheLinuxSources) {
  EXPECT_EQ(os_release_pretty_name("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
            "Debian GNU/Linux 12 (bookworm)");
  // A file without the wanted key gives nothing, not an empty string.
  EXPECT_EQ(os_release_pretty_name("NAME=x\n"), std::nullopt);
  EXPECT_EQ(cpuinfo_model_name("processor\t: 0\nmodel name\t: AMD EPYC 7B13\nflags\t: x\n"), "AMD EPYC 7B13");
  // Mixes a kB field, a field without a unit and a line without a colon: the first is multiplied
  // by 1024, the second is kept as it is and the third is skipped.
  const auto mem = parse_meminfo("MemTotal:       24576000 kB\nMemFree:  100 kB\nHugePages_Total:       0\nbad line\n");
  EXPECT_EQ(mem.at("MemTotal"), 24576000ull * 1024);
  EXPECT_EQ(mem.at("HugePages_Total"), 0u);
  EXPECT_FALSE(mem.contains("bad line"));
  SystemFacts facts;
  parse_host_ps("  61234 01:12:09\n", facts);
  EXPECT_EQ(facts.host_rss_kib, 61234u);
  EXPECT_EQ(facts.host_elapsed, "01:12:09");
  SystemFacts only_size;
  // A size of zero is still a present fact; only the missing second field stays empty.
  parse_host_ps("0", only_size);
  EXPECT_EQ(only_size.host_rss_kib, 0u);
  EXPECT_FALSE(only_size.host_elapsed);
  // The line whose first word isn't a number is dropped, and the digits after the program name
  // stay part of the command.
  const auto list = parse_process_list(" 100 /usr/lib/x/WebKitWebProcess 12 34\nnot-a-number x\n 7 bash\n");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].command, "/usr/lib/x/WebKitWebProcess 12 34");
}

TEST(SystemDiagnostics, SectionLines) {
  SystemFacts facts;
  facts.os_version = "Debian GNU/Linux 12 (bookworm)";
  facts.model = "Standard PC";
  facts.cpu = "AMD EPYC";
  facts.logical_cores = 16;
  // Swap is present but zero, so its line must appear; the Active, Inactive and MemAvailable
  // fields are absent and must leave no gap in the memory line.
  facts.meminfo = {{"MemTotal", 1ull << 34}, {"MemFree", 1ull << 30}, {"Cached", 1536}, {"SwapTotal", 0}, {"SwapFree", 0}};
  facts.page_size = 4096;
  facts.host_pid = 42;
  facts.host_rss_kib = 2048;
  // The four helpers add up to 1024 + 512 + 256 + 128 = 1920 KiB, which is 1.875 MB and prints as
  // 1.9 MB. The bash entry names a helper only in its arguments and must not be counted.
  facts.processes = {{1024, "/usr/libexec/webkit2gtk-4.1/WebKitWebProcess 13 47"},
                     {512, "/usr/libexec/webkit2gtk-4.1/WebKitNetworkProcess 7"},
                     {256, "/usr/libexec/webkit2gtk-4.1/WebKitGPUProcess"},
                     {128, "/usr/libexec/webkit2gtk-4.1/WebKitOtherProcess"},
                     {64, "/usr/bin/bash -c WebKitWebProcess"}};
  // A negative and a fractional value check that whole numbers print without a decimal point.
  facts.displays = {{1, 0, 0, 1920, 1080}, {2, -1920, 0, 982.5, 600}};
  facts.window_labels = {"main", "render-window-3"};
  // Compares the complete text, so line order, the kinds sorted by name, "elapsed unknown" and the
  // final blank line are all fixed here.
  EXPECT_EQ(system_diagnostics_section(facts),
            "System diagnostics\n"
            "------------------\n"
            "- OS version: Debian GNU/Linux 12 (bookworm)\n"
            "- Model: Standard PC\n"
            "- CPU: AMD EPYC\n"
            "- CPU cores: 16 logical\n"
            "- Physical memory: 16.0 GB\n"
            "- VM memory: free 1.0 GB, cached 1.5 KB (page size 4.0 KB)\n"
            "- Swap: total 0 B, free 0 B\n"
            "- Framewell host process: pid 42, RSS 2.0 MB, elapsed unknown\n"
            "- Visible WebKit helpers: 4 processes, RSS 1.9 MB total (GPU 256.0 KB, Networking 512.0 KB, Other 128.0 KB, WebContent 1.0 MB, system-wide)\n"
            "- Displays: 2 active\n"
            "  - 1: x=0 y=0 width=1920 height=1080\n"
            "  - 2: x=-1920 y=0 width=982.5 height=600\n"
            "- Render windows active: yes\n"
            "\n");
  // With no facts, the displays and render window lines still appear. The label merely contains
  // "render-window" and so must give "no".
  SystemFacts none;
  none.window_labels = {"main", "editor-render-window"};
  EXPECT_EQ(system_diagnostics_section(none),
            "System diagnostics\n------------------\n- Displays: none reported\n- Render windows active: no\n\n");
}

TEST(RunCommand, AnswersTrimmedOutputAndCutsAHangingProgram) {
  EXPECT_EQ(run_command_output("sh", {"-c", "printf '  hi\\n\\n'"}), "hi");
  EXPECT_EQ(run_command_output("sh", {"-c", "echo out; exit 3"}), std::nullopt);
  // The program succeeds but writes only to standard error, which is discarded, so there is no
  // output to return.
  EXPECT_EQ(run_command_output("sh", {"-c", "echo err >&2"}), std::nullopt);
  EXPECT_EQ(run_command_output("no-such-program-here", {}), std::nullopt);
  const auto began = std::chrono::steady_clock::now();
  // The output stays open here, so the limit strikes while reading, and the "early" already read
  // is not returned.
  EXPECT_EQ(run_command_output("sh", {"-c", "echo early; exec sleep 30"}, std::chrono::milliseconds(300)), std::nullopt);
  // Standard output is closed at once, so reading ends early and the limit strikes while waiting
  // for the exit.
  EXPECT_EQ(run_command_output("sh", {"-c", "exec 1>&-; sleep 30"}, std::chrono::milliseconds(300)), std::nullopt);
  // Both were ended at their limit, long before the programs' own 30 s.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
}

}  // namespace
}  // namespace fw::diagnostics
