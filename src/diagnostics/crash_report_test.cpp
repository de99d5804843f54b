// The crash report text: its sections, the watchdog lines, WebKit's crash files, the native log tail
// and the label rule of the report files.
#include "diagnostics/crash_report.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "diagnostics/native_log.h"
#include "diagnostics/watchdog_state.h"

namespace fw::diagnostics {
namespace {

namespace fs = std::filesystem;

// A whole second, so the timestamps the tests expect carry no millisecond part.
constexpr std::uint64_t kNow = 1'797'257'644'000;  // 2026-12-14T14:14:04+00:00

// Gives each test its own temporary folder and an empty watchdog. SetUp fills in two open windows
// and a fixed time but sets no reason, lag or home folder, so a test adds only what it checks. The
// recent-log ring is process-wide and is not cleared here.
class CrashReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/fw-crash-report-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "reports");
    watchdog_state().with_windows([](auto& w) { w.clear(); });
    inputs_.target_window_label = "editor-1";
    inputs_.now_ms = kNow;
    inputs_.architecture = "x86_64";
    inputs_.facts.window_labels = {"main", "editor-1"};
    inputs_.diagnostic_reports_dir = root_ / "reports";
    // Only the path is set. Until a test writes the file, the report says that the log is
    // unavailable.
    inputs_.native_log = root_ / "native.log";
  }
  void TearDown() override {
    watchdog_state().with_windows([](auto& w) { w.clear(); });
    fs::remove_all(root_);
  }
  // A WebKit crash file aged `age_s` seconds before kNow.
  void crash_file(const std::string& name, const std::string& body, std::int64_t age_s,
                  const std::string& header = R"({"timestamp":"2026-12-14 14:00:00"})") {
    const fs::path path = root_ / "reports" / name;
    // The temporary stream closes at the end of this statement. The times are set after that,
    // because writing would move them back to the real clock.
    std::ofstream(path) << header << "\n" << body;
    // The modification time carries the age, since the default header has the same timestamp for
    // every file. With age_s 899 it is 1797257644 - 899 = 1797256745 seconds.
    const std::int64_t when_ms = static_cast<std::int64_t>(kNow) - age_s * 1000;
    struct timespec times[2] = {{when_ms / 1000, (when_ms % 1000) * 1'000'000}, {when_ms / 1000, (when_ms % 1000) * 1'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  // Cuts from the title line up to, not including, the next blank line, and gives "" when the
  // title is absent. The last section runs to the end of the report and so keeps its final line
  // feed. Content that itself holds a blank line would be cut short there.
  std::string section(const std::string& report, const std::string& title) {
    const std::size_t at = report.find(title + "\n");
    if (at == std::string::npos) return "";
    const std::size_t end = report.find("\n\n", at);
    return report.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
  fs::path root_;
  ReportInputs inputs_;
};

TEST_F(CrashReportTest, HeaderSectionsAndWatchdogLines) {
  inputs_.reason = "unresponsive-after-react-error";
  inputs_.lag_ms = 4000;
  watchdog_state().register_editor("editor-1", "fw://editor", "Take", kNow - 10000);
  watchdog_state().heartbeat("editor-1", "editor", "fw://editor", std::nullopt, kNow - 4000);
  // editor-2 was never registered, so this heartbeat alone has to create its entry. It lies 5 ms
  // after kNow and has no URL, which gives the lagMs=-5 and url=(none) checked below.
  watchdog_state().heartbeat("editor-2", "editor", std::nullopt, std::nullopt, kNow + 5);
  const std::string report = build_crash_report_text(inputs_);

  EXPECT_TRUE(report.starts_with("Framewell recovery report\n=========================\n\nPrivacy notice\n--------------\n"
                                 "Framewell does not collect telemetry"));
  EXPECT_NE(report.find("\n\nGenerated: 2026-12-14T14:14:04+00:00\nApp version: 0.3.1\nPlatform: linux x86_64\n"
                        "Reason: unresponsive-after-react-error\nTarget window: editor-1\nHeartbeat lag: 4000ms\n\n"
                        "System diagnostics\n"),
            std::string::npos)
      << report;
  // Each title has to start after the one before it, which pins the order of the sections. The
  // underlines in the patterns keep a mere mention of a title elsewhere from matching.
  std::size_t last = 0;
  for (const char* title : {"System diagnostics", "Open windows\n------------", "Watchdog state\n--------------",
                            "Recent logs\n-----------", "Native stdout/stderr tail\n-------------------------"}) {
    const std::size_t at = report.find(title);
    ASSERT_NE(at, std::string::npos) << title;
    EXPECT_GT(at, last) << title;
    last = at;
  }
  // The list comes from facts.window_labels and not from the watchdog: editor-2 has a heartbeat
  // but is absent, while main is listed without one.
  EXPECT_EQ(section(report, "Open windows"), "Open windows\n------------\n- main\n- editor-1");
  const std::string watchdog = section(report, "Watchdog state");
  EXPECT_NE(watchdog.find("- editor-1 kind=editor registered=2026-12-14T14:13:54+00:00 lastHeartbeat=2026-12-14T14:14:00+00:00 "
                          "lagMs=4000 lastError=(none) lastErrorReason=(none)\n  url=fw://editor"),
            std::string::npos)
      << watchdog;
  // The watchdog lines print a negative lag as it is, unlike the header, which leaves its lag line
  // out.
  EXPECT_NE(watchdog.find("lagMs=-5 lastError=(none) lastErrorReason=(none)\n  url=(none)"), std::string::npos) << watchdog;
  EXPECT_NE(section(report, "Native stdout/stderr tail").find("(native stdout/stderr log unavailable)"), std::string::npos);
  EXPECT_TRUE(report.ends_with("(native stdout/stderr log unavailable)\n"));
  // An empty reports folder drops the whole section, title included.
  EXPECT_EQ(report.find("Recent WebKit diagnostics"), std::string::npos);
}

TEST_F(CrashReportTest, NoReasonNoLagAndNonPositiveLags) {
  // Zero and negative lags count as no lag: the blank line follows the target window directly.
  for (std::optional<std::int64_t> lag : {std::optional<std::int64_t>(), std::optional<std::int64_t>(0), std::optional<std::int64_t>(-5)}) {
    inputs_.lag_ms = lag;
    const std::string report = build_crash_report_text(inputs_);
    EXPECT_NE(report.find("Reason: unknown\nTarget window: editor-1\n\n"), std::string::npos);
    EXPECT_EQ(report.find("Heartbeat lag"), std::string::npos);
  }
}

TEST_F(CrashReportTest, WebKitCrashFiles) {
  // The two threads disagree on purpose: faultingThread names the first, but the second is marked
  // triggered, and its frames are the ones expected below.
  const std::string ours = R"({"responsibleProc":"framewell","procName":"WebContent","pid":77,"captureTime":"cap",
    "exception":{"type":"EXC","codes":"0x1"},"termination":null,
    "threads":[{"frames":[{"symbol":"a"}]},{"triggered":true,"frames":[{"symbol":"s1"},{},{"symbol":"s3"}]}],"faultingThread":0})";
  crash_file("com.apple.WebKit.WebContent-2026-a.ips", ours, 899);
  crash_file("com.apple.WebKit.WebContent-2026-b.ips", ours, 901);  // too old
  // At 10 s this would be the second newest file, yet it takes none of the three places, so the
  // extension is matched by case.
  crash_file("com.apple.WebKit.WebContent-2026-c.IPS", ours, 10);   // extension in capitals
  crash_file("com.apple.WebKit.WebContent-2026-d.ips", R"({"responsibleProc":"other"})", 5);
  crash_file("com.apple.WebKit.WebContent-2026-e.ips",
             R"({"responsibleProc":"framewell","threads":[{"frames":[]},{"frames":[{"symbol":"x"}]}],"faultingThread":5})", 100,
             "not json");
  // No captureTime, so the header's timestamp is shown instead. Its faulting thread has no frames,
  // which leaves the "Top frames:" line with nothing under it.
  crash_file("com.apple.WebKit.WebContent-2026-f.ips", R"({"responsibleProc":"framewell","threads":[{},{"frames":[]}],"faultingThread":1})",
             200);
  const std::string webkit = section(build_crash_report_text(inputs_), "Recent WebKit diagnostics");
  // Examined, newest first: d (other process), e (header not JSON), f; a (899 s) is the fourth.
  EXPECT_EQ(webkit, "Recent WebKit diagnostics\n-------------------------\n"
                    "File: com.apple.WebKit.WebContent-2026-f.ips\nCaptured: 2026-12-14 14:00:00\n"
                    "Process: (unknown) pid=(unknown) responsible=framewell\nException: (unavailable)\n"
                    "Termination: (unavailable)\nTop frames:");

  // d and e yield no output but still use up places among the three files examined. Removing all
  // three makes room for a and g.
  for (const char* gone : {"d", "e", "f"}) fs::remove(root_ / "reports" / (std::string("com.apple.WebKit.WebContent-2026-") + gone + ".ips"));
  crash_file("com.apple.WebKit.WebContent-2026-g.ips", R"({"responsibleProc":"framewell"})", 900);  // 900 s still counts
  const std::string report = build_crash_report_text(inputs_);
  // The file's own captureTime wins over the header. The exception is written out again with its
  // keys sorted, a termination that is present but null prints as null, and a frame without a
  // symbol prints as (unknown).
  EXPECT_NE(report.find("File: com.apple.WebKit.WebContent-2026-a.ips\nCaptured: cap\nProcess: WebContent pid=77 "
                        "responsible=framewell\nException: {\"codes\":\"0x1\",\"type\":\"EXC\"}\nTermination: null\n"
                        "Top frames:\n- s1\n- (unknown)\n- s3\n\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("2026-b"), std::string::npos);
  EXPECT_NE(report.find("File: com.apple.WebKit.WebContent-2026-g.ips"), std::string::npos);
}

TEST_F(CrashReportTest, TheNativeTail) {
  {
    // The inner scope closes the stream, so all lines are on disk before the report reads them.
    std::ofstream log(inputs_.native_log);
    for (int i = 0; i < 1000; ++i) log << "line " << i << "\r\n";
  }
  const std::string tail = section(build_crash_report_text(inputs_), "Native stdout/stderr tail");
  // 1000 lines were written and the first one shown is 760, so the tail holds the last 240.
  EXPECT_NE(tail.find("Path: " + inputs_.native_log.string() + "\nline 760\n"), std::string::npos) << tail.substr(0, 200);
  EXPECT_TRUE(tail.ends_with("line 999\n"));
  // The file is only 9890 bytes long. Dropping lines alone does not bring the truncation note; the
  // byte limit tested below does.
  EXPECT_EQ(tail.find("truncated"), std::string::npos);
  EXPECT_EQ(tail.find('\r'), std::string::npos);

  // 131072 bytes (128 KiB) still fit, and one byte more brings the note.
  for (auto [size, truncated] : {std::pair{131072, false}, {131073, true}}) {
    std::ofstream(inputs_.native_log, std::ios::trunc) << std::string(static_cast<std::size_t>(size), 'x');
    const std::string text = section(build_crash_report_text(inputs_), "Native stdout/stderr tail");
    EXPECT_EQ(text.find("(truncated to recent output)") != std::string::npos, truncated) << size;
  }
}

TEST_F(CrashReportTest, RecentLogsAndRedaction) {
  write_log_line("native", "info", std::nullopt, "plain line /home/tester/x");
  write_log_line("browser", "warn", "editor-1", "two\nlines");
  inputs_.home = "/home/tester";
  const std::string logs = section(build_crash_report_text(inputs_), "Recent logs");
  // write_log_line stamps the real time, so the patterns start after the timestamp. The home
  // folder has become "~" inside the message.
  EXPECT_NE(logs.find("] [native] [info] plain line ~/x\n"), std::string::npos) << logs;
  EXPECT_NE(logs.find("] [browser] [warn] [editor-1] two\nlines"), std::string::npos) << logs;
}

TEST(CrashReportLabels, Sanitize) {
  // Each replaced character gives its own underscore, so the blank and "#" make two. The two UTF-8
  // bytes of one accented letter make only one.
  const std::pair<const char*, const char*> cases[] = {
      {"editor-2", "editor-2"}, {"render window #2", "render_window__2"}, {"\xC3\xA9", "_"}, {"a/b.c", "a_b_c"}, {"", ""}};
  for (auto [in, out] : cases) EXPECT_EQ(sanitize_label(in), out) << in;
  // Cleaning a label twice changes nothing more.
  EXPECT_EQ(sanitize_label(sanitize_label("x y")), "x_y");
}

}  // namespace
}  // namespace fw::diagnostics
