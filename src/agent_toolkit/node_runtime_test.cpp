/*
 * Exercises the version probe and the whole installation without a network, using shell scripts in
 * place of node and curl and a small archive packed on the spot. The fixture builds that archive,
 * takes its real digest and points a RuntimeInstall at the fakes; each test then changes one part
 * and checks the answer, the files left behind or the number of downloads. The temporary home
 * keeps the runtime folder away from the user's own data.
 */
#include "agent_toolkit/node_runtime.h"

#include <gtest/gtest.h>

#include <thread>

#include "agent_toolkit/child_process.h"
#include "agent_toolkit/test_home.h"

namespace fw::agent_toolkit {
namespace {

using testing::read_text;
using testing::TempHome;
using testing::write_file;
using testing::write_script;
namespace fs = std::filesystem;

// Real child processes cover both the parser and the exit status: "v24.1.0" with exit 1 is refused
// although its version is high enough. "v21.7.3" falls just below the minimum of 22, and "v.1.0"
// has no digits before the dot.
TEST(NodeVersion, Usable) {
  TempHome home;
  struct Case {
    const char* body;
    bool usable;
  } cases[] = {
      {"echo v22.0.0", true},    {"echo v21.7.3", false}, {"echo 22.1.0", false}, {"echo v100.2.0", true},
      {"echo v.1.0", false},     {"echo v", false},       {"echo v24.1.0; exit 1", false},
      {"echo '  v+23.0.0  '", true}, {"echo v4294967296.0", false}, {"echo v22", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new file name for each case, so no script replaces an earlier one.
    const fs::path node = home.root() / ("node" + std::to_string(n++));
    write_script(node, c.body);
    EXPECT_EQ(node_version_usable(node.string()), c.usable) << c.body;
  }
  EXPECT_FALSE(node_version_usable((home.root() / "absent").string()));
}

TEST(NodeVersion, PrivatePath) {
  TempHome home;
  EXPECT_EQ(private_node_path(), home.data() / "Framewell/runtime/node-v24.20.0-linux-x64/bin/node");
}

// A release archive with a fake node inside, a curl that copies it and counts its runs, and a tar.
struct RuntimeTest : ::testing::Test {
  TempHome home;
  fs::path work = home.root() / "work";
  fs::path archive = work / "node.tar.gz";
  fs::path runtime = home.data() / "Framewell/runtime";
  RuntimeInstall install;

  void SetUp() override {
    const fs::path dist = work / "src/node-v24.20.0-linux-x64";
    write_script(dist / "bin/node", "echo v24.20.0");
    write_file(dist / "LICENSE", "license text");
    auto packed = run_child("/usr/bin/tar", {"-czf", archive.string(), "-C", (work / "src").string(), "node-v24.20.0-linux-x64"});
    ASSERT_TRUE(packed && packed->exited_zero);
    // curl ... --output <file> <url>: copies the archive, slowly enough for two callers to overlap.
    write_script(work / "curl",
                 "echo run >>\"" + (work / "curl-runs").string() + "\"\nsleep 0.2\n"
                 "while [ $# -gt 1 ]; do [ \"$1\" = --output ] && out=$2; shift; done\n"
                 "cp \"" + archive.string() + "\" \"$out\"");
    // Read after TempHome has set HOME, so the path lies in the temporary folder.
    install.private_node = private_node_path();
    install.curl = (work / "curl").string();
    // Taken from the archive as packed here. A test that alters the archive later therefore no
    // longer matches this digest.
    install.sha256 = *file_sha256(archive);
    // No system node by default, which sends each test down the private path unless it sets its
    // own finder.
    install.find_system_node = [] { return std::nullopt; };
  }
  // The fake curl appends one line per run, so the newlines give the number of downloads.
  int curl_runs() {
    const std::string runs = read_text(work / "curl-runs");
    return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
  }
  bool temp_left() {
    std::error_code e;
    // A runtime folder that was never made gives an empty loop and so counts as nothing left.
    for (const auto& entry : fs::directory_iterator(runtime, e)) {
      if (entry.path().filename().string().starts_with(".node-install-")) return true;
    }
    return false;
  }
};

TEST_F(RuntimeTest, InstallsVerifiedArchive) {
  auto node = ensure_node_runtime(install);
  ASSERT_TRUE(node) << node.error();
  EXPECT_EQ(*node, install.private_node->string());
  EXPECT_TRUE(node_version_usable(*node));
  EXPECT_EQ(read_text(runtime / "node-v24.20.0-linux-x64/LICENSE"), "license text");
  EXPECT_FALSE(temp_left());
  // The next call finds it installed and downloads nothing.
  ASSERT_TRUE(ensure_node_runtime(install));
  EXPECT_EQ(curl_runs(), 1);
}

// One changed byte of the archive fails verification, and nothing of it is ever run or kept.
TEST_F(RuntimeTest, RefusesChangedArchive) {
  std::string bytes = read_text(archive);
  // Flipping one bit changes the byte whatever its value, and the archive keeps its length.
  bytes[bytes.size() / 2] ^= 0x01;
  write_file(archive, bytes);
  auto node = ensure_node_runtime(install);
  ASSERT_FALSE(node);
  EXPECT_EQ(node.error(), kNotVerified);
  // The final folder is made only after the digest check and the trial run, so a refusal leaves no
  // trace of it.
  EXPECT_FALSE(fs::exists(runtime / "node-v24.20.0-linux-x64"));
  EXPECT_FALSE(temp_left());
}

TEST_F(RuntimeTest, EmptyDigestFailsClosed) {
  // Curl succeeds here, so the refusal comes from the digest check alone.
  install.sha256 = "";
  auto node = ensure_node_runtime(install);
  ASSERT_FALSE(node);
  EXPECT_EQ(node.error(), kNotVerified);
}

TEST_F(RuntimeTest, DownloadFailure) {
  // Exit 22 alone selects the message; what curl writes to standard error is not passed on.
  write_script(work / "curl", "echo 'curl: (22) The requested URL returned error: 404' >&2; exit 22");
  auto node = ensure_node_runtime(install);
  ASSERT_FALSE(node);
  EXPECT_EQ(node.error(), kDownloadFailed);
  EXPECT_FALSE(fs::exists(runtime / "node-v24.20.0-linux-x64"));
  EXPECT_FALSE(temp_left());
}

TEST_F(RuntimeTest, UnpackFailure) {
  // Only the installer's tar is replaced. The archive was already packed with the real one, so
  // download and digest pass and the unpack step fails.
  write_script(work / "tar", "exit 2");
  install.tar = (work / "tar").string();
  auto node = ensure_node_runtime(install);
  ASSERT_FALSE(node);
  EXPECT_EQ(node.error(), kCouldNotStart);
  EXPECT_FALSE(temp_left());
}

// Two callers at once: one download, both get the private node.
TEST_F(RuntimeTest, TwoThreadsOneDownload) {
  std::expected<std::string, std::string> a, b;
  std::thread first([&] { a = ensure_node_runtime(install); });
  std::thread second([&] { b = ensure_node_runtime(install); });
  first.join();
  second.join();
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  // The fake curl sleeps 0.2 s while its caller holds the lock. The other thread then finds the
  // node installed at its first probe.
  EXPECT_EQ(curl_runs(), 1);
  EXPECT_FALSE(temp_left());
}

// Leftovers of attempts older than an hour go before a new attempt; fresh ones stay.
TEST_F(RuntimeTest, RemovesOldLeftovers) {
  const fs::path old_attempt = runtime / ".node-install-old";
  const fs::path fresh_attempt = runtime / ".node-install-fresh";
  fs::create_directories(old_attempt);
  fs::create_directories(fresh_attempt);
  // Two hours is past the one-hour limit; the fresh folder keeps its current time. The age is set
  // after both folders exist, as the last change to this one.
  fs::last_write_time(old_attempt, fs::file_time_type::clock::now() - std::chrono::hours(2));
  ASSERT_TRUE(ensure_node_runtime(install));
  EXPECT_FALSE(fs::exists(old_attempt));
  EXPECT_TRUE(fs::exists(fresh_attempt));
}

// A usable system node is answered without the lock or any download.
TEST_F(RuntimeTest, SystemNodeFirst) {
  write_script(work / "system-node", "echo v22.3.0");
  install.find_system_node = [this] { return (work / "system-node").string(); };
  // The path comes back exactly as the finder gave it.
  EXPECT_EQ(ensure_node_runtime(install), (work / "system-node").string());
  EXPECT_EQ(curl_runs(), 0);
}

}  // namespace
}  // namespace fw::agent_toolkit
