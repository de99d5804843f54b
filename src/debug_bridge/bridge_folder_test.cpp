// The debug bridge folder's files: bench results checked and written byte for byte in both files,
// the whole-file and append writers, the sync calibration request reader and the resident memory.
#include "debug_bridge/bridge_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "debug_bridge/bridge_test_support.h"

namespace fw::debug_bridge {
namespace {

namespace fs = std::filesystem;
using testing::file_bytes;
using testing::mode_of;
using testing::TempFolder;

// Stands in for the current process; write_bench_result takes the pid as an argument, so the real
// one does not matter here.
constexpr std::uint32_t kPid = 456;
const std::string kMissing = "bench result is missing handlingAppPid";

// The cases follow the order of the checks: JSON that parses, an object, a member present, an
// unsigned whole number, the 32-bit range, and last the match with kPid. The values 0 and
// 4294967295 get as far as the mismatch message, which shows that both ends of the range are
// accepted as ids.
TEST(WriteBenchResult, RefusesWhatDoesNotNameThisProcess) {
  struct Case {
    std::string content;
    std::string error;  // the whole text, or its beginning when it ends in ": "
  };
  const Case cases[] = {
      {"{}", kMissing},
      {"[456]", kMissing},
      {R"({"handlingAppPid":"456"})", kMissing},
      {R"({"handlingAppPid":456.0})", kMissing},
      {R"({"handlingAppPid":12.0})", kMissing},
      {R"({"handlingAppPid":4.56e2})", kMissing},
      {R"({"handlingAppPid":-1})", kMissing},
      {R"({"handlingAppPid":4294967296})", kMissing},
      {R"({"handlingAppPid":null,"handling_app_pid":456})", kMissing},
      // A mistyped "handlingAppPid" decides: the valid snake-case member does not rescue it.
      {R"({"handlingAppPid":"456","handling_app_pid":456})", kMissing},
      {R"({"handling_app_pid":true})", kMissing},
      {"{", "invalid bench result JSON: "},
      {R"({"handlingAppPid":123})", "bench result handlingAppPid 123 does not match current process 456"},
      {R"({"handling_app_pid":0})", "bench result handlingAppPid 0 does not match current process 456"},
      {R"({"handlingAppPid":4294967295})",
       "bench result handlingAppPid 4294967295 does not match current process 456"},
  };
  // Each case gets its own folder, so the emptiness check below cannot see files from another
  // case.
  for (const auto& c : cases) {
    TempFolder temp;
    const auto folder = temp.root() / "Framewell" / "debug-bridge";
    auto written = write_bench_result(folder, kPid, c.content);
    ASSERT_FALSE(written) << c.content;
    // The parser's wording is left open: only the prefix is fixed, and the size test demands some
    // cause after it.
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(written.error().starts_with(c.error) && written.error().size() > c.error.size())
          << c.content << " → " << written.error();
    } else {
      EXPECT_EQ(written.error(), c.error) << c.content;
    }
    // The folder is made first; nothing is written into it.
    EXPECT_TRUE(fs::is_directory(folder)) << c.content;
    EXPECT_TRUE(fs::is_empty(folder)) << c.content;
  }
}

// Both member spellings are accepted. The uneven spaces, the 1.50 and the mix of a plain and an
// escaped letter would probably not survive parsing and printing again, so equal bytes show that
// the text itself is written.
TEST(WriteBenchResult, WritesThePagesExactTextToBothFiles) {
  const std::string cases[] = {
      R"({"mode":"load", "handlingAppPid": 456, "peak":1.50,"z":[ 1 ,2],"a":"é\u00e9"})",
      "{\n  \"handling_app_pid\": 456,\n  \"requestId\": \"r1\"\n}\n",
  };
  for (const auto& content : cases) {
    TempFolder temp;
    const auto folder = temp.root() / "Framewell" / "debug-bridge";
    ASSERT_TRUE(write_bench_result(folder, kPid, content)) << content;
    EXPECT_EQ(file_bytes(folder / "bench-result.json"), content);
    EXPECT_EQ(file_bytes(folder / "bench-result-456.json"), content);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Directory order is unspecified, so the names are sorted before comparing; '-' sorts before
    // '.', which puts the name with the pid first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bench-result-456.json", "bench-result.json"})) << "no temporary left";
    EXPECT_EQ(mode_of(folder), 0700u);
    // The parent was missing too, so it must come out as private as the folder itself.
    EXPECT_EQ(mode_of(temp.root() / "Framewell"), 0700u);
    EXPECT_EQ(mode_of(folder / "bench-result.json"), 0600u);
    EXPECT_EQ(mode_of(folder / "bench-result-456.json"), 0600u);
  }
}

TEST(WriteFileAtomically, GoesThroughTheProcessTemporary) {
  EXPECT_EQ(atomic_temporary_path("/d/bench-result.json", 7), fs::path("/d/bench-result.tmp-7"));
  // The two targets of one bench result get different temporaries, because the pid is already part
  // of the second one's stem.
  EXPECT_EQ(atomic_temporary_path("/d/bench-result-7.json", 7), fs::path("/d/bench-result-7.tmp-7"));
  TempFolder temp;
  // A folder in the target's place: the rename fails and is reported as such.
  fs::create_directory(temp.root() / "bench-result.json");
  // A file cannot be renamed over a folder, and this one is not even empty. Writing the temporary
  // beside it still works, so the error must name the rename.
  fs::create_directory(temp.root() / "bench-result.json" / "inside");
  auto written = write_file_atomically(7, "x", temp.root() / "bench-result.json");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("rename: ")) << written.error();
}

TEST(WholeFileWriters, WriteTheContentAndAppendStatusLines) {
  TempFolder temp;
  const auto folder = temp.root() / "debug-bridge";
  // Empty content still creates the file, although write_all then makes no write call.
  ASSERT_TRUE(write_whole_file(folder, kDebugStateFile, ""));
  EXPECT_EQ(file_bytes(folder / "debug-state.json"), "");
  // These 11 bytes are longer than the "{}" that follows, so a rewrite without truncation would
  // leave 9 old bytes behind.
  ASSERT_TRUE(write_whole_file(folder, kPerfCaptureResultFile, "{\"a\": 1}\n  "));
  ASSERT_TRUE(write_whole_file(folder, kPerfCaptureResultFile, "{}"));
  EXPECT_EQ(file_bytes(folder / "perf-capture-result.json"), "{}");  // truncated, not overwritten in part
  EXPECT_EQ(mode_of(folder / "perf-capture-result.json"), 0600u);
  EXPECT_EQ(mode_of(folder), 0700u);

  ASSERT_TRUE(append_bench_status(folder, "a"));
  ASSERT_TRUE(append_bench_status(folder, "b"));
  // A line feed inside the content is neither escaped nor refused: three calls give four lines.
  ASSERT_TRUE(append_bench_status(folder, "c\nd"));
  EXPECT_EQ(file_bytes(folder / "bench-status.jsonl"), "a\nb\nc\nd\n");
  EXPECT_EQ(mode_of(folder / "bench-status.jsonl"), 0600u);

  // A file where the folder should be.
  std::ofstream(temp.root() / "plain") << "x";
  // The folder's own path is a plain file, so the call stops at the folder step, before any open.
  auto refused = write_whole_file(temp.root() / "plain", kDebugStateFile, "x");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("mkdir: ")) << refused.error();
  fs::remove(folder / "debug-state.json");
  // Here the folder step succeeds and the open fails, because a directory cannot be opened for
  // writing. That failure carries the "write: " prefix as well.
  fs::create_directory(folder / "debug-state.json");
  auto blocked = write_whole_file(folder, kDebugStateFile, "x");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("write: ")) << blocked.error();
}

TEST(CreateBridgeDir, MakesTheFolderPrivate) {
  TempFolder temp;
  const auto open_folder = temp.root() / "made-by-an-older-launch";
  fs::create_directory(open_folder);
  // Set explicitly because the mode of a newly created folder depends on the process's umask.
  fs::permissions(open_folder, fs::perms(0755));
  ASSERT_TRUE(create_bridge_dir(open_folder));
  EXPECT_EQ(mode_of(open_folder), 0700u);
  ASSERT_TRUE(create_bridge_dir(temp.root() / "a" / "b"));
  // `a` did not exist either, so this covers the mode of a created parent.
  EXPECT_EQ(mode_of(temp.root() / "a"), 0700u);
  EXPECT_EQ(mode_of(temp.root() / "a" / "b"), 0700u);
}

TEST(ReadSyncCalibrationRequest, AnswersNullTheDocumentOrTheCause) {
  TempFolder temp;
  const auto folder = temp.root();
  const auto file = folder / kSyncCalibrationRequestFile;
  // A folder without the file and a folder that does not exist give the same answer: null, not an
  // error.
  EXPECT_EQ(read_sync_calibration_request(folder), json::Value(nullptr));
  EXPECT_EQ(read_sync_calibration_request(folder / "absent"), json::Value(nullptr));
  // A document that is just null cannot be told apart from a missing file by the result. The
  // unnamed stream closes at the end of the statement, so the text is on disk before the read.
  std::ofstream(file) << "null";
  EXPECT_EQ(read_sync_calibration_request(folder), json::Value(nullptr));
  std::ofstream(file) << R"({"b": [1], "a": "x"})";
  // The expected members are listed in the other order, so the match must not depend on member
  // order.
  EXPECT_EQ(read_sync_calibration_request(folder), json::parse(R"({"a":"x","b":[1]})").value());
  EXPECT_TRUE(fs::exists(file)) << "the request stays";
  std::ofstream(file) << "{\"a\": ";
  auto bad = read_sync_calibration_request(folder);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("json parse: ") && bad.error().find("line 1") != std::string::npos) << bad.error();
  // The byte 0xff never occurs in valid UTF-8. The quotes around it leave the encoding as the only
  // thing wrong, so the error comes from the UTF-8 check and not from the parser.
  std::ofstream(file, std::ios::binary) << "\"\xff\"";
  auto invalid = read_sync_calibration_request(folder);
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(invalid.error().starts_with("read: ")) << invalid.error();
  fs::remove(file);
  // A directory passes the stat check, so the answer is a read error and not the null of a missing
  // file.
  fs::create_directory(file);
  auto folder_there = read_sync_calibration_request(folder);
  ASSERT_FALSE(folder_there);
  EXPECT_TRUE(folder_there.error().starts_with("read: ")) << folder_there.error();
}

// The first part feeds made-up statm files through the path parameter; the second reads the real
// one through the default argument.
TEST(ReadProcessRss, AnswersResidentBytes) {
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  TempFolder temp;
  // Only the second field counts: 321 pages, whatever the other numbers are.
  std::ofstream(temp.root() / "statm") << "5000 321 100 10 0 900 0\n";
  EXPECT_EQ(read_process_rss(temp.root() / "statm"), 321 * page);
  std::ofstream(temp.root() / "garbled") << "5000\n";
  // After 5000 comes a line feed instead of a space, so no second field is found and the fallback
  // EIO, 5 on Linux, is reported. The absent file below keeps its own code, ENOENT, which is 2.
  EXPECT_EQ(read_process_rss(temp.root() / "garbled"), std::unexpected(std::string("task_info failed: 5")));
  EXPECT_EQ(read_process_rss(temp.root() / "absent"), std::unexpected(std::string("task_info failed: 2")));

  // This process: bytes (a multiple of the page, more than a mebibyte), close to the kernel's VmRSS.
  std::vector<char> touched(32 << 20, 1);
  const auto rss = read_process_rss();
  ASSERT_TRUE(rss) << rss.error();
  EXPECT_EQ(*rss % page, 0u);
  // The vector's 32 MiB were filled with ones, which makes their pages resident, so the total must
  // exceed that size.
  EXPECT_GT(*rss, std::uint64_t{32} << 20);
  // Reading an element after the measurement keeps the buffer in use until then.
  EXPECT_EQ(touched[touched.size() / 2], 1);
}

TEST(DebugBridgeDir, FollowsTheDataFolder) {
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied before setenv runs, since changing the variable may invalidate the pointer from getenv.
  // Afterwards `old` serves only as a null test, which tells an unset variable from an empty one.
  const std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", "/data/home", 1);
  // The path is only composed, so /data/home need not exist.
  EXPECT_EQ(debug_bridge_dir(), fs::path("/data/home/Framewell/debug-bridge"));
  // Puts the environment back for later tests in the same process.
  if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace fw::debug_bridge
