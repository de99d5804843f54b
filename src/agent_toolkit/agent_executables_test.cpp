#include "agent_toolkit/agent_executables.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "agent_toolkit/test_home.h"

namespace fw::agent_toolkit {
namespace {

using testing::TempHome;
using testing::write_file;
using testing::write_script;
namespace fs = std::filesystem;

// A program name nobody has installed in the system folders.
constexpr const char* kName = "fw-agent-lookup-probe";

struct LookupTest : ::testing::Test {
  TempHome home;
  fs::path bin = home.root() / "fake-bin";
  LookupTools tools{.zsh = (bin / "zsh").string(), .which = (bin / "which").string(), .timeout = std::chrono::milliseconds(3000)};
  void SetUp() override {
    write_script(bin / "zsh", "exit 1");
    write_script(bin / "which", "exit 1");
  }
};

// The fixed folders below HOME come before any shell is started.
TEST_F(LookupTest, FixedFolderBeforeShell) {
  write_file(home.root() / ".cargo/bin" / kName, "", 0644);  // existence is enough
  write_script(bin / "zsh", "echo started >\"$HOME/zsh-ran\"; exit 1");
  EXPECT_EQ(find_agent_executable(kName, tools), (home.root() / ".cargo/bin" / kName).string());
  EXPECT_FALSE(fs::exists(home.root() / "zsh-ran"));
  const fs::path earlier = home.root() / ".local/bin" / kName;
  fs::create_directories(earlier);  // a folder of that name counts in the fixed folders
  EXPECT_EQ(find_agent_executable(kName, tools), earlier.string());
}

// The shell's answer: banner text, alias lines and folders are skipped for the first regular file.
TEST_F(LookupTest, ShellQueryPicksFirstRegularFile) {
  const fs::path tool = home.root() / "opt/tools/bin" / kName;
  write_script(tool, "exit 0");
  fs::create_directories(home.root() / "a-folder");
  write_script(bin / "zsh",
               "[ \"$1\" = -lic ] || exit 9\n"
               "echo 'Welcome back!'\necho \"alias x='y'\"\necho \"" + (home.root() / "a-folder").string() + "\"\n"
               "echo \"  " + tool.string() + "  \"");
  EXPECT_EQ(find_agent_executable(kName, tools), tool.string());
}

// The name reaches the shell quoted, quotes included.
TEST_F(LookupTest, ShellQueryQuotesTheName) {
  write_script(bin / "zsh", "printf '%s' \"$2\" >\"$HOME/asked\"; exit 1");
  (void)find_agent_executable("it's", tools);
  EXPECT_EQ(testing::read_text(home.root() / "asked"), "command -v 'it'\\''s'");
}

// A shell that hangs counts as not found once the bound passes; "which" answers last, untested.
TEST_F(LookupTest, HangingShellFallsBackToWhich) {
  write_script(bin / "zsh", "sleep 30");
  write_script(bin / "which", "echo /somewhere/else");
  tools.timeout = std::chrono::milliseconds(300);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(find_agent_executable(kName, tools), "/somewhere/else");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// A shell that closes its outputs and goes on running is bounded as well: the wait for its exit
// shares the deadline, and it and its group are ended there.
TEST_F(LookupTest, ShellThatClosesItsOutputsAndHangsIsBounded) {
  write_script(bin / "zsh", "exec >&- 2>&-; sleep 30 & echo $! >\"$HOME/sleeper\"; wait");
  write_script(bin / "which", "exit 1");
  tools.timeout = std::chrono::milliseconds(300);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(find_agent_executable(kName, tools), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  const std::string sleeper = testing::read_text(home.root() / "sleeper");
  ASSERT_FALSE(sleeper.empty());
  const pid_t pid = static_cast<pid_t>(std::stol(sleeper));
  // The child of the group was killed with it: gone, or a zombie awaiting its reaper.
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    const std::string stat = testing::read_text("/proc/" + sleeper + "/stat");
    gone = stat.empty() || stat.find(") Z ") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << pid;
}

TEST_F(LookupTest, NothingAnywhere) {
  EXPECT_EQ(find_agent_executable(kName, tools), std::nullopt);
}

// "node" finds the private runtime after the fixed folders, before any shell.
TEST_F(LookupTest, NodeFindsPrivateRuntime) {
  const fs::path node = home.data() / "Framewell/runtime/node-v24.20.0-linux-x64/bin/node";
  write_script(node, "echo v24.20.0");
  write_script(bin / "zsh", "echo started >\"$HOME/zsh-ran\"; exit 1");
  const auto found = find_agent_executable("node", tools);
  ASSERT_TRUE(found);
  // A system node in /usr/bin or /usr/local/bin wins when the machine has one.
  if (!fs::exists("/usr/bin/node") && !fs::exists("/usr/local/bin/node") && !fs::exists("/opt/homebrew/bin/node")) {
    EXPECT_EQ(*found, node.string());
  }
  EXPECT_FALSE(fs::exists(home.root() / "zsh-ran"));
}

TEST_F(LookupTest, AbsoluteNameAsIs) {
  const fs::path tool = home.root() / "x/bin/tool";
  write_file(tool, "");
  EXPECT_EQ(find_agent_executable(tool.string(), tools), tool.string());
}

TEST(AgentPath, Composition) {
  struct Case {
    std::string program, runtime;
    std::optional<std::string> path;
    std::string expected;
  } cases[] = {
      {"/Users/u/.local/bin/claude", "/usr/local/bin/node", "/usr/bin:/bin", "/usr/local/bin:/Users/u/.local/bin:/usr/bin:/bin"},
      {"/Users/u/.local/bin/claude", "/usr/local/bin/node", std::nullopt, "/usr/local/bin:/Users/u/.local/bin"},
      {"/Users/u/.local/bin/claude", "", "/usr/bin", "/Users/u/.local/bin:/usr/bin"},
      {"/a/claude", "/b/node", "::/c", "/b:/a:::/c"},
  };
  for (const auto& c : cases) EXPECT_EQ(compose_agent_path(c.program, c.runtime, c.path), c.expected) << c.expected;
  EXPECT_EQ(compose_agent_path("/a:b/claude", "", "/usr/bin").error(),
            "Could not prepare the agent's PATH: path segment contains separator `:`");
}

TEST(LoginShell, SuccessOutputAndStartFailure) {
  TempHome home;
  const fs::path zsh = home.root() / "zsh";
  write_script(zsh, "[ \"$1\" = -lc ] || exit 9\nexec /bin/sh -c \"$2\"");
  auto failed = run_login_shell("echo ok; echo err >&2; exit 3", zsh.string());
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->success);
  EXPECT_EQ(failed->output, "ok\nerr");
  auto ok = run_login_shell("printf '  fine \\n'", zsh.string());
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->success);
  EXPECT_EQ(ok->output, "fine");
  auto missing = run_login_shell("true", (home.root() / "no-zsh").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "failed to run shell: No such file or directory");
}

}  // namespace
}  // namespace fw::agent_toolkit
