// "instance.json": golden bytes, modes, the folder rules and a failed rename.
#include "agent_bridge/instance_registration.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "agent_bridge/bridge_paths.h"
#include "agent_bridge/temp_data_home.h"

namespace fw::agent_bridge {
namespace {

using testing::mode_of;
using testing::read_text;

TEST(InstanceRegistration, WritesTheEightKeysPrettyWithoutFinalNewline) {
  testing::TempDataHome home;
  const auto folder = home.root() / "Framewell" / "agent-bridge" / "instances" / agent_instance_id();
  ASSERT_EQ(*agent_bridge_instance_dir(), folder);
  // The path ends in the lone byte 0xFF, which is not valid UTF-8, so the expected text below
  // holds EF BF BD, the three bytes of U+FFFD, in its place.
  ASSERT_TRUE(register_agent_bridge_instance({"0.3.1", std::string("/opt/fw/framewell\xff"), true}));
  const std::string pid = std::to_string(::getpid());
  const std::string started = std::to_string(instance_started_at_ms());
  const std::string expected = "{\n"
                               "  \"backgroundAgent\": true,\n"
                               "  \"executable\": \"/opt/fw/framewell\xEF\xBF\xBD\",\n"
                               "  \"instanceId\": \"" + pid + "-" + started + "\",\n"
                               "  \"pid\": " + pid + ",\n"
                               "  \"requestPath\": \"" + (folder / "request.json").string() + "\",\n"
                               "  \"responsePath\": \"" + (folder / "response.json").string() + "\",\n"
                               "  \"startedAtMs\": " + started + ",\n"
                               "  \"version\": \"0.3.1\"\n"
                               "}";
  EXPECT_EQ(read_text(folder / "instance.json"), expected);
  EXPECT_EQ(mode_of(folder / "instance.json"), 0600u);
  // Walks up from the instance folder and stops before the temporary root, so four folders are
  // checked: the instance id, instances, agent-bridge and Framewell.
  for (auto p = folder; p != home.root(); p = p.parent_path()) EXPECT_EQ(mode_of(p), 0700u) << p;

  // A second registration keeps the id and start time; only the mode changes. Null executable.
  ASSERT_TRUE(register_agent_bridge_instance({"0.3.1", std::nullopt, false}));
  const std::string again = read_text(folder / "instance.json");
  EXPECT_NE(again.find("\"backgroundAgent\": false,\n  \"executable\": null,\n"), std::string::npos) << again;
  // The start time is compared with the text taken before the first registration, which shows that
  // it is fixed per process and not read anew on each write.
  EXPECT_NE(again.find("\"startedAtMs\": " + started + ",\n"), std::string::npos);
}

TEST(InstanceRegistration, ExecutableComesFromProc) {
  // The build folder differs between machines, so just the end of the path, the test binary's
  // name, is compared.
  auto exe = running_executable_path();
  ASSERT_TRUE(exe);
  EXPECT_TRUE(exe->ends_with("fw_agent_bridge_tests")) << *exe;
}

TEST(InstanceRegistration, FolderRules) {
  testing::TempDataHome home;
  const char* saved = std::getenv("HOME");
  // The value is copied because the setenv calls below may invalidate the pointer from getenv.
  // Afterwards saved serves just to tell whether HOME was set at all.
  const std::string kept = saved ? saved : "";
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_DATA_HOME", "relative/path", 1);  // not absolute: ignored
  EXPECT_EQ(*agent_bridge_root_dir(), "/home/someone/.local/share/Framewell/agent-bridge");
  ::setenv("XDG_DATA_HOME", "", 1);
  // An empty XDG_DATA_HOME gives the same folder as a relative one: both fall back to HOME.
  EXPECT_EQ(*agent_bridge_root_dir(), "/home/someone/.local/share/Framewell/agent-bridge");
  ::setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(*agent_bridge_root_dir(), "/data/Framewell/agent-bridge");
  ::setenv("HOME", "", 1);  // empty HOME: the user database decides
  ::unsetenv("XDG_DATA_HOME");
  auto fallback = agent_bridge_root_dir();
  ASSERT_TRUE(fallback);
  // The home folder now depends on the account that runs the test, so the check covers the part
  // below it.
  EXPECT_NE(fallback->string().find("/.local/share/Framewell/agent-bridge"), std::string::npos);
  if (saved) ::setenv("HOME", kept.c_str(), 1); else ::unsetenv("HOME");
}

// Without HOME, XDG_DATA_HOME and a user-database entry (a uid nobody owns, in a child): no folder.
TEST(InstanceRegistration, WithoutAnyHomeNothingIsCreated) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to take a uid without a user-database entry";
  testing::TempDataHome home;
  // The uid change cannot be taken back once root is given up, and the cleared environment must
  // not reach other tests, so both happen in a child process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::unsetenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    // Exit code 3 marks a failed setuid and 1 a wrong result, so the parent's comparison shows
    // which one happened. _exit skips the destructors and exit handlers the child inherited from
    // the test process.
    if (::setuid(54321) != 0) ::_exit(3);
    auto failed = register_agent_bridge_instance({"0.3.1", std::nullopt, false});
    ::_exit(!failed && failed.error() == "no application data dir" ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The exit code has a meaning only after a normal exit, so a child killed by a signal fails here
  // first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(std::filesystem::is_empty(home.root()));
}

TEST(InstanceRegistration, FailedRenameLeavesTheOldRegistration) {
  testing::TempDataHome home;
  const auto folder = *agent_bridge_instance_dir();
  // A non-empty directory takes the target's name. The temporary file can still be written beside
  // it, but a file cannot be renamed over a directory, so the failure arises in the last step.
  std::filesystem::create_directories(folder / "instance.json" / "held");
  auto failed = register_agent_bridge_instance({"0.3.1", std::nullopt, false});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("rename: ")) << failed.error();
  EXPECT_TRUE(std::filesystem::is_directory(folder / "instance.json" / "held"));
}

}  // namespace
}  // namespace fw::agent_bridge
