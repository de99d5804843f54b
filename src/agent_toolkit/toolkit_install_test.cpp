#include "agent_toolkit/toolkit_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "agent_toolkit/test_home.h"

namespace fw::agent_toolkit {
namespace {

using namespace std::string_view_literals;
using testing::mode_of;
using testing::read_text;
using testing::TempHome;
using testing::write_file;

namespace fs = std::filesystem;

constexpr std::uint64_t kStamp = 1000;
constexpr std::string_view kVersion = "fnv1a64-0123456789abcdef";
const EmbeddedToolkitFile kTable[] = {
    {"scripts/mcp/server.mjs", "export const x = 1;\n"sv, false},
    {"scripts/tool.sh", "#!/bin/sh\necho hi\n"sv, true},
    {"./public/./data.bin", "\0\1\2"sv, false},
};

struct InstallTest : ::testing::Test {
  TempHome home;
  fs::path mcp = home.root() / "mcp";
  std::expected<std::string, std::string> install(std::span<const EmbeddedToolkitFile> files = kTable) {
    return install_mcp_runtime_into(mcp, files, kStamp, kVersion);
  }
  struct timespec mtime(const fs::path& p) {
    struct stat info {};
    ::stat(p.c_str(), &info);
    return info.st_mtim;
  }
};

// A fresh install writes every entry, the three markers and the 50-byte entry module.
TEST_F(InstallTest, WritesTableAndMarkers) {
  auto entry = install();
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(*entry, (mcp / "framewell-mcp.mjs").string());
  EXPECT_EQ(read_text(mcp / "runtime/scripts/mcp/server.mjs"), "export const x = 1;\n");
  EXPECT_EQ(read_text(mcp / "runtime/public/data.bin"), std::string("\0\1\2", 3));
  EXPECT_EQ(read_text(mcp / "runtime/.bundle-version"), "fnv1a64-0123456789abcdef\n");
  EXPECT_EQ(read_text(mcp / ".runtime-owner"), "1000 fnv1a64-0123456789abcdef\n");
  EXPECT_EQ(read_text(mcp / "framewell-mcp.mjs"), "import \"./runtime/scripts/mcp/framewell-mcp.mjs\";\n");
  EXPECT_EQ(kEntryModule.size(), 50u);
  EXPECT_NE(mode_of(mcp / "runtime/scripts/tool.sh") & 0111, 0u);
  EXPECT_FALSE(fs::exists(mcp / ".app-path"));
  // Private to the user: the script 0600 in its 0700 folder.
  EXPECT_EQ(mode_of(mcp / "framewell-mcp.mjs"), 0600u);
  EXPECT_EQ(mode_of(mcp), 0700u);
  EXPECT_EQ(mode_of(mcp / "runtime/scripts/mcp/server.mjs"), 0600u);
}

// A folder and script an older run left readable to others become private on the next run.
TEST_F(InstallTest, NarrowsAnOlderWiderInstall) {
  ASSERT_TRUE(install());
  fs::permissions(mcp, fs::perms(0755));
  fs::permissions(mcp / "framewell-mcp.mjs", fs::perms(0644));
  ASSERT_TRUE(install());
  EXPECT_EQ(mode_of(mcp), 0700u);
  EXPECT_EQ(mode_of(mcp / "framewell-mcp.mjs"), 0600u);
}

// A second run with nothing changed rewrites nothing.
TEST_F(InstallTest, SecondRunWritesNothing) {
  ASSERT_TRUE(install());
  const auto before = mtime(mcp / "runtime/scripts/mcp/server.mjs");
  const auto owner_before = mtime(mcp / ".runtime-owner");
  ::usleep(20000);
  ASSERT_TRUE(install());
  const auto after = mtime(mcp / "runtime/scripts/mcp/server.mjs");
  const auto owner_after = mtime(mcp / ".runtime-owner");
  EXPECT_EQ(before.tv_nsec, after.tv_nsec);
  EXPECT_EQ(owner_before.tv_nsec, owner_after.tv_nsec);
}

// The owner marker decides whether a later build keeps the folder.
TEST_F(InstallTest, OwnerMarkerTable) {
  struct Case {
    const char* owner;
    bool installs;
  } cases[] = {
      {"1001 fnv1a64-x\n", false}, {"1000 other\n", true},   {"999\n", true},
      {"  \t1001 x", false},       {"\u00a01001", false},     {"+1001", false},
      {"abc 1001", true},          {"-1001", true},          {"+", true},
      {"", true},                  {"18446744073709551616", true}, {"18446744073709551615", false},
  };
  for (const auto& c : cases) {
    fs::remove_all(mcp);
    write_file(mcp / ".runtime-owner", c.owner);
    auto entry = install();
    ASSERT_TRUE(entry) << c.owner;
    EXPECT_EQ(*entry, (mcp / "framewell-mcp.mjs").string());
    EXPECT_EQ(fs::exists(mcp / "runtime/scripts/mcp/server.mjs"), c.installs) << c.owner;
  }
}

TEST(OwnerStamp, Parses) {
  EXPECT_EQ(parse_owner_stamp("\u20031789809357 fnv"), 1789809357u);
  EXPECT_EQ(parse_owner_stamp("12x"), std::nullopt);
}

// Executable entries get 0755 added only when no execute bit is set.
TEST_F(InstallTest, ExecuteBits) {
  const fs::path tool = mcp / "runtime/scripts/tool.sh";
  write_file(tool, "#!/bin/sh\necho hi\n", 0644);
  ASSERT_TRUE(install());
  EXPECT_EQ(mode_of(tool), 0755u);
  ::chmod(tool.c_str(), 0700);
  ASSERT_TRUE(install());
  EXPECT_EQ(mode_of(tool), 0700u);
}

// A changed target is replaced through ".<name>.<pid>.tmp"; a leftover temp of that name goes first.
TEST_F(InstallTest, ReplacesChangedFileOverStaleTemp) {
  const fs::path target = mcp / "runtime/scripts/mcp/server.mjs";
  const fs::path temp = mcp / "runtime/scripts/mcp" / (".server.mjs." + std::to_string(::getpid()) + ".tmp");
  write_file(target, "old");
  write_file(temp, "left over from a crash");
  ASSERT_TRUE(install());
  EXPECT_EQ(read_text(target), "export const x = 1;\n");
  EXPECT_FALSE(fs::exists(temp));
}

// A climbing path is refused before any marker is written.
TEST_F(InstallTest, RefusesClimbingPaths) {
  for (std::string_view bad : {"../x"sv, "a/../../x"sv, "/etc/x"sv}) {
    fs::remove_all(mcp);
    const EmbeddedToolkitFile table[] = {{"ok.mjs", "1"sv, false}, {bad, "x"sv, false}};
    auto entry = install(table);
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error(), "Invalid embedded MCP runtime path: " + std::string(bad));
    EXPECT_FALSE(fs::exists(mcp / ".runtime-owner"));
    EXPECT_FALSE(fs::exists(mcp / "framewell-mcp.mjs"));
    EXPECT_FALSE(fs::exists(mcp / "runtime/.bundle-version"));
  }
}

// A folder that cannot be created names itself and the system's cause.
TEST_F(InstallTest, UncreatableFolder) {
  write_file(home.root() / "blocker", "a file");
  auto entry = install_mcp_runtime_into(home.root() / "blocker/mcp", kTable, kStamp, kVersion);
  ASSERT_FALSE(entry);
  EXPECT_TRUE(entry.error().starts_with("Could not create " + (home.root() / "blocker/mcp").string() + ": ")) << entry.error();
}

// The built-in table holds the server, flags exactly the shell scripts and carries its version.
TEST(EmbeddedToolkit, TableAndVersion) {
  bool server = false;
  for (const auto& file : embedded_toolkit_files()) {
    if (file.path == "scripts/mcp/framewell-mcp.mjs") server = true;
    EXPECT_EQ(file.executable, file.path.ends_with(".sh")) << file.path;
    EXPECT_FALSE(file.path.ends_with(".test.mjs")) << file.path;
  }
  EXPECT_TRUE(server);
  ASSERT_EQ(MCP_RUNTIME_BUNDLE_VERSION.size(), 24u);
  EXPECT_TRUE(MCP_RUNTIME_BUNDLE_VERSION.starts_with("fnv1a64-"));
  EXPECT_GT(MCP_RUNTIME_BUILD_STAMP, 1700000000u);
}

// The real installation lands under the data folder of HOME.
TEST(EmbeddedToolkit, InstallsUnderDataFolder) {
  TempHome home;
  auto entry = install_mcp_runtime();
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(*entry, (home.data() / "Framewell/mcp/framewell-mcp.mjs").string());
  EXPECT_TRUE(fs::exists(home.data() / "Framewell/mcp/runtime/scripts/mcp/framewell-mcp.mjs"));
}

}  // namespace
}  // namespace fw::agent_toolkit
