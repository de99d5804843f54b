/*
 * Checks the writers of the MCP server entry at two levels. The functions that only build text are
 * compared with exact strings or read back by Python's TOML parser, while the functions that write
 * files run on real ones below a temporary home. The file tests look at contents, permission bits
 * and the folder's whole listing together, so a leftover temporary or an unwanted backup shows up
 * as an extra name. Writes that must fail run in a forked child under a file-size limit, which
 * keeps the limit out of the test process.
 */
#include "ai_clients/client_config.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent_toolkit/child_process.h"
#include "agent_toolkit/test_home.h"
#include "common/json.h"
#include "library/storage_test_support.h"

namespace fw::ai_clients {
namespace {

namespace fs = std::filesystem;
using agent_toolkit::testing::mode_of;
using agent_toolkit::testing::read_text;
using agent_toolkit::testing::TempHome;
using agent_toolkit::testing::write_file;
using library::testing::ScopedEnv;
// Expected lists are compared with the whole listing, so each such check also proves that nothing
// else lies in the folder.
const auto names_in = library::testing::entries;

// The complete result when nothing of the old text survives: "args" stands before "command"
// because keys are in byte order, and no newline follows the last brace. The merge cases and the
// desktop tests share it, so both must pass exactly this node and server path.
const std::string kOnlyFramewell =
    "{\n"
    "  \"mcpServers\": {\n"
    "    \"framewell\": {\n"
    "      \"args\": [\n"
    "        \"/srv/mcp/framewell-mcp.mjs\"\n"
    "      ],\n"
    "      \"command\": \"/opt/node/bin/node\"\n"
    "    }\n"
    "  }\n"
    "}";

// The merge keeps what it may and replaces only what cannot hold the entry.
TEST(MergeJsonMcpServer, Cases) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // The older entry loses its "env" member, which shows that "framewell" is replaced as a whole
  // and not merged member by member. The last case puts keys out of order at the root and inside
  // "zeta" and "other", so sorting only the top level would fail.
  const Case cases[] = {
      {"empty", "", kOnlyFramewell},
      {"white space", "  \n\t", kOnlyFramewell},
      {"an array is dropped", "[1,2]", kOnlyFramewell},
      {"mcpServers a string", R"({"mcpServers": "x"})", kOnlyFramewell},
      {"an older framewell entry is replaced", R"({"mcpServers": {"framewell": {"command": "old", "env": {}}}})",
       kOnlyFramewell},
      {"other members kept, keys sorted at every depth",
       R"({"zeta": {"b": 1, "a": "x/y"}, "mcpServers": {"other": {"command": "o", "args": []}}, "alpha": 1.5})",
       "{\n"
       "  \"alpha\": 1.5,\n"
       "  \"mcpServers\": {\n"
       "    \"framewell\": {\n"
       "      \"args\": [\n"
       "        \"/srv/mcp/framewell-mcp.mjs\"\n"
       "      ],\n"
       "      \"command\": \"/opt/node/bin/node\"\n"
       "    },\n"
       "    \"other\": {\n"
       "      \"args\": [],\n"
       "      \"command\": \"o\"\n"
       "    }\n"
       "  },\n"
       "  \"zeta\": {\n"
       "    \"a\": \"x/y\",\n"
       "    \"b\": 1\n"
       "  }\n"
       "}"},
  };
  for (const Case& c : cases) {
    auto merged = merge_json_mcp_server(c.text, "/opt/node/bin/node", {"/srv/mcp/framewell-mcp.mjs"});
    ASSERT_TRUE(merged) << c.name << ": " << merged.error();
    EXPECT_EQ(*merged, c.want) << c.name;
    // Feeding the output back in shows that the written form is stable: connecting the same server
    // repeatedly neither grows nor reorders the file.
    auto again = merge_json_mcp_server(*merged, "/opt/node/bin/node", {"/srv/mcp/framewell-mcp.mjs"});
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *merged) << c.name << ": a second merge changes nothing";
  }
}

TEST(MergeJsonMcpServer, RefusesInvalidJsonWithItsPosition) {
  struct Case {
    const char* text;
    const char* ending;
  };
  const Case cases[] = {{"{", " at line 1 column 1"}, {"{\n  \"a\": 1,\n}", " at line 3 column 1"}, {"{} x", " at line 1 column 4"}};
  for (const Case& c : cases) {
    auto merged = merge_json_mcp_server(c.text, "node", {"/s.mjs"});
    ASSERT_FALSE(merged) << c.text;
    EXPECT_TRUE(merged.error().starts_with("existing config is not valid JSON: ")) << merged.error();
    EXPECT_TRUE(merged.error().ends_with(c.ending)) << merged.error();
    // The position belongs at the end alone, so the reader's message must not bring a second one
    // in the form ": line ".
    EXPECT_EQ(merged.error().find(": line "), std::string::npos) << merged.error();
  }
}

// What Python's tomllib reads from `text`, as compact JSON; the error when it refuses.
std::string read_by_tomllib(const std::string& text) {
  // A separate parser judges the TOML, so an escaping mistake cannot be hidden by a matching
  // mistake in our own code. Sorted keys make the answer independent of the order of the tables:
  // "model" comes first in the text but after "mcp_servers" in the JSON.
  TempHome scratch;
  const fs::path file = scratch.root() / "config.toml";
  write_file(file, text);
  auto run = agent_toolkit::run_child(
      "/usr/bin/python3", {"-c", "import json,sys,tomllib;print(json.dumps(tomllib.load(open(sys.argv[1],'rb')),sort_keys=True))",
                           file.string()});
  // Failures come back as ordinary text, which equals none of the expected JSON, so the comparison
  // in the test prints the reason.
  if (!run) return "cannot run python3: " + run.error();
  if (!run->exited_zero) return "tomllib refused: " + run->err;
  return agent_toolkit::trimmed(run->out);
}

TEST(AppendTomlMcpServer, AppendsAfterAnEmptyLineAndReadsBackInTomllib) {
  struct Case {
    const char* name;
    std::string text;
    std::string path;
    std::string want_prefix;  // the text up to the header
    std::string tomllib;      // the whole result as tomllib reads it
  };
  // The prefixes show how many newlines are added: an empty text gets one, a last line without a
  // newline gets two (one to end it, one for the empty line), and a text that already ends in a
  // newline gets one. In the last case the quote and the backslash must be escaped for TOML, or
  // tomllib would refuse the text or read another path.
  const Case cases[] = {
      {"empty", "", "/srv/s.mjs", "\n",
       R"({"mcp_servers": {"framewell": {"args": ["/srv/s.mjs"], "command": "node"}}})"},
      {"one line without newline", "model = \"o3\"", "/srv/s.mjs", "model = \"o3\"\n\n",
       R"({"mcp_servers": {"framewell": {"args": ["/srv/s.mjs"], "command": "node"}}, "model": "o3"})"},
      {"other tables kept", "[mcp_servers.other]\ncommand = \"x\"\n", "/srv/s.mjs", "[mcp_servers.other]\ncommand = \"x\"\n\n",
       R"({"mcp_servers": {"framewell": {"args": ["/srv/s.mjs"], "command": "node"}, "other": {"command": "x"}}})"},
      {"quote and backslash in the path", "", "/data/a\"b\\c 'd'/s.mjs", "\n",
       R"({"mcp_servers": {"framewell": {"args": ["/data/a\"b\\c 'd'/s.mjs"], "command": "node"}}})"},
  };
  for (const Case& c : cases) {
    auto appended = append_toml_mcp_server(c.text, c.path);
    ASSERT_TRUE(appended) << c.name;
    EXPECT_TRUE(appended->starts_with(c.want_prefix + "[mcp_servers.framewell]\ncommand = \"node\"\nargs = [\"")) << *appended;
    EXPECT_TRUE(appended->ends_with("\"]\n")) << *appended;
    EXPECT_EQ(read_by_tomllib(*appended), c.tomllib) << c.name;
  }
  // The header is searched for as plain text, so a comment holding it is enough to get none. The
  // same rule means that a second call with another server path does not update the table.
  EXPECT_EQ(append_toml_mcp_server("# [mcp_servers.framewell] was here\n", "/s.mjs"), std::nullopt);
  EXPECT_EQ(append_toml_mcp_server(*append_toml_mcp_server("", "/s.mjs"), "/other.mjs"), std::nullopt);
}

TEST(CustomMcpSnippet, OneMemberPerLineWithThePathOnItsOwn) {
  auto snippet = custom_mcp_snippet("/home/u/.local/share/Framewell/mcp/framewell-mcp.mjs");
  ASSERT_TRUE(snippet);
  // Compared as a whole, which also fixes the missing final newline and the bare "node" as the
  // command.
  EXPECT_EQ(*snippet,
            "{\n  \"mcpServers\": {\n    \"framewell\": {\n      \"args\": [\n"
            "        \"/home/u/.local/share/Framewell/mcp/framewell-mcp.mjs\"\n      ],\n"
            "      \"command\": \"node\"\n    }\n  }\n}");
}

// Replacing a file through a rename changes its inode and writing it in place changes its
// modification time, so an unchanged pair shows that neither took place.
struct StatBits {
  ino_t inode;
  std::int64_t mtime_ns;
};
StatBits stat_bits(const fs::path& p) {
  struct stat info {};
  ::stat(p.c_str(), &info);
  // The cast comes before the multiplication, so the product is computed in 64 bits whatever the
  // width of time_t.
  return {info.st_ino, static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// Text that does not parse is recorded as a failure and answered with a default value, so the
// calling test goes on to its remaining checks.
json::Value read_json(const fs::path& p) {
  auto value = json::parse(read_text(p));
  EXPECT_TRUE(value) << p << ": " << (value ? "" : value.error());
  return value ? *value : json::Value();
}

// OpenCode takes the program and its argument in one "command" array, unlike the separate
// "command" and "args" of the other formats.
const json::Value kOpenCodeEntry = json::Value::parse(R"({"type": "local", "command": ["node", "/srv/s.mjs"], "enabled": true})");

// XDG_CONFIG_HOME is cleared for each test because a value inherited from the environment would
// send update_opencode_config to that folder instead of folder().
class OpenCodeConfig : public ::testing::Test {
 protected:
  TempHome home;
  ScopedEnv xdg{"XDG_CONFIG_HOME", std::nullopt};
  fs::path folder() const { return home.root() / ".config/opencode"; }
};

// A commented ".jsonc" holding keys is backed up byte for byte before the first rewrite, keeps its
// 0600, and is never copied over again: the backup stays the user's own file.
TEST_F(OpenCodeConfig, CommentedJsoncIsBackedUpOnceAndKeepsItsMode) {
  // Comments, bare keys, single quotes and trailing commas are legal JSON5 but not JSON, so this
  // text passes only if it is read as JSON5.
  const std::string original =
      "// my settings\n{\n  provider: {openai: {options: {apiKey: 'sk-secret'}}},\n  /* servers */ mcp: {other: {type: 'local',},},\n}\n";
  write_file(folder() / "opencode.jsonc", original, 0600);
  write_file(folder() / "opencode.json", "{\"unused\": true}", 0644);  // .jsonc wins

  ASSERT_TRUE(update_opencode_config("/srv/s.mjs"));
  const fs::path file = folder() / "opencode.jsonc";
  EXPECT_EQ(read_text(folder() / "opencode.framewell-backup"), original);
  // The copy holds the same apiKey as the original, so wider permission bits on it would expose
  // the key to other users.
  EXPECT_EQ(mode_of(folder() / "opencode.framewell-backup"), 0600u);
  EXPECT_EQ(mode_of(file), 0600u);
  const std::string rewritten = read_text(file);
  // No value in this document contains a "//", so finding one could only mean that the comment was
  // kept.
  EXPECT_EQ(rewritten.find("//"), std::string::npos);
  json::Value doc = read_json(file);
  EXPECT_EQ(doc["mcp"]["framewell"], kOpenCodeEntry);
  EXPECT_EQ(doc["mcp"]["other"], json::Value::parse(R"({"type": "local"})"));
  EXPECT_EQ(doc["provider"]["openai"]["options"]["apiKey"], "sk-secret");
  EXPECT_EQ(read_text(folder() / "opencode.json"), "{\"unused\": true}");

  // The same entry again: nothing is written.
  const StatBits before = stat_bits(file);
  ASSERT_TRUE(update_opencode_config("/srv/s.mjs"));
  const StatBits after = stat_bits(file);
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(after.mtime_ns, before.mtime_ns);

  // A new server path rewrites the file, and the first backup stays.
  ASSERT_TRUE(update_opencode_config("/srv/new.mjs"));
  EXPECT_EQ(read_json(file)["mcp"]["framewell"]["command"][1], "/srv/new.mjs");
  // A backup taken again at this point would hold the already rewritten text, and the user's
  // comments would be lost.
  EXPECT_EQ(read_text(folder() / "opencode.framewell-backup"), original);
  EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"opencode.framewell-backup", "opencode.json", "opencode.jsonc"}));
}

TEST_F(OpenCodeConfig, MissingFolderGetsAPrivateFileWithoutBackup) {
  ASSERT_TRUE(update_opencode_config("/srv/s.mjs"));
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{"opencode.json"});
  EXPECT_EQ(mode_of(folder() / "opencode.json"), 0600u);
  // The whole document is compared, so a new file may hold nothing besides this one entry.
  EXPECT_EQ(read_json(folder() / "opencode.json"), json::Value::parse(R"({"mcp": {"framewell": )" + kOpenCodeEntry.dump() + "}}"));
}

TEST_F(OpenCodeConfig, FolderFollowsXdgConfigHomeUnlessEmpty) {
  {
    // An empty variable counts as unset, so the file still lands below ~/.config. The inner block
    // ends this setting before the next one is made.
    ScopedEnv empty{"XDG_CONFIG_HOME", ""};
    ASSERT_TRUE(update_opencode_config("/srv/s.mjs"));
    EXPECT_TRUE(fs::exists(folder() / "opencode.json"));
  }
  ScopedEnv set{"XDG_CONFIG_HOME", (home.root() / "cfg").string()};
  ASSERT_TRUE(update_opencode_config("/srv/s.mjs"));
  EXPECT_TRUE(fs::exists(home.root() / "cfg/opencode/opencode.json"));
}

// A refused file is left exactly as it was, and no backup or temporary appears.
TEST_F(OpenCodeConfig, RefusalsLeaveTheFileAlone) {
  struct Case {
    const char* text;
    const char* error;
  };
  // An empty file is refused here, while Claude's configuration takes one as {}. In "{a: }" the
  // closing brace is the fifth character, hence column 5. An "mcp" of null is refused too: it is
  // present but no object, and is not treated as missing.
  const Case cases[] = {
      {"", "Could not read OpenCode configuration: empty JSON5 text: expected a value at line 1 column 1"},
      {"{a: }", "Could not read OpenCode configuration: unexpected '}': expected a value at line 1 column 5"},
      {"[1]", "OpenCode configuration must be an object"},
      {"{mcp: [1]}", "OpenCode mcp configuration must be an object"},
      {"{mcp: null}", "OpenCode mcp configuration must be an object"},
  };
  for (const Case& c : cases) {
    write_file(folder() / "opencode.json", c.text, 0640);
    auto updated = update_opencode_config("/srv/s.mjs");
    ASSERT_FALSE(updated) << c.text;
    EXPECT_EQ(updated.error(), c.error);
    EXPECT_EQ(read_text(folder() / "opencode.json"), c.text);
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{"opencode.json"});
  }
  // The byte 0xFF never occurs in UTF-8, so reading fails before the JSON5 parser sees the text;
  // the error therefore names the path and has no line or column.
  write_file(folder() / "opencode.json", "{\"a\": \"\xFF\"}");
  auto updated = update_opencode_config("/srv/s.mjs");
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error(), "Could not read " + (folder() / "opencode.json").string() + ": stream did not contain valid UTF-8");
}

// The desktop function is given its path, so unlike the OpenCode fixture this one needs no
// XDG_CONFIG_HOME setting.
class ClaudeDesktopConfig : public ::testing::Test {
 protected:
  TempHome home;
  fs::path file() const { return home.data() / "Claude/claude_desktop_config.json"; }
};

TEST_F(ClaudeDesktopConfig, KeepsTheModeOfAnExistingFileAndMakesANewOnePrivate) {
  write_file(file(), R"({"globalShortcut": "Ctrl+Space"})", 0644);
  ASSERT_TRUE(update_claude_desktop_config(file(), "/opt/node/bin/node", "/srv/mcp/framewell-mcp.mjs"));
  // The old file is replaced by a new one, so its bits survive only if they are carried over; 0644
  // differs from the 0600 of a new file and would expose a missed step.
  EXPECT_EQ(mode_of(file()), 0644u);
  json::Value doc = read_json(file());
  EXPECT_EQ(doc["globalShortcut"], "Ctrl+Space");
  EXPECT_EQ(doc["mcpServers"]["framewell"]["command"], "/opt/node/bin/node");
  EXPECT_EQ(names_in(file().parent_path()), std::vector<std::string>{"claude_desktop_config.json"});

  // Removing the folder as well makes the next call create it, not just the file.
  fs::remove_all(file().parent_path());
  ASSERT_TRUE(update_claude_desktop_config(file(), "/opt/node/bin/node", "/srv/mcp/framewell-mcp.mjs"));
  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_EQ(read_text(file()), kOnlyFramewell);

  write_file(file(), "", 0640);  // an empty file counts as {}
  ASSERT_TRUE(update_claude_desktop_config(file(), "/opt/node/bin/node", "/srv/mcp/framewell-mcp.mjs"));
  EXPECT_EQ(read_text(file()), kOnlyFramewell);
  EXPECT_EQ(mode_of(file()), 0640u);
}

TEST_F(ClaudeDesktopConfig, RefusalsLeaveTheFileAlone) {
  write_file(file(), "{\"a\": 1,", 0644);
  auto updated = update_claude_desktop_config(file(), "node", "/s.mjs");
  ASSERT_FALSE(updated);
  EXPECT_TRUE(updated.error().starts_with("existing config is not valid JSON: ")) << updated.error();
  EXPECT_EQ(read_text(file()), "{\"a\": 1,");

  // 0xC3 opens a two-byte sequence, and the quote after it is no continuation byte.
  write_file(file(), "{\"a\": \"\xC3\"}", 0644);
  updated = update_claude_desktop_config(file(), "node", "/s.mjs");
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error(), "Could not read Claude's configuration: stream did not contain valid UTF-8");

  // A bare file name has an empty parent path. It is refused, so nothing is written into whatever
  // the working directory happens to be.
  updated = update_claude_desktop_config("claude_desktop_config.json", "node", "/s.mjs");
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error(), "Claude's configuration has no parent folder");
  EXPECT_EQ(names_in(file().parent_path()), std::vector<std::string>{"claude_desktop_config.json"});
}

// Runs `update` in a child whose file-size limit makes every write past `limit` bytes fail (EFBIG),
// so the temporary exists when the write fails. Answers the child's error text.
std::string under_file_size_limit(rlim_t limit, const std::function<std::expected<void, std::string>()>& update) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  // A child takes the limit because it holds for a whole process, and a lowered hard limit cannot
  // be raised again without privileges.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored first, since by default it would kill the child before write could return
    // EFBIG. The limit concerns files, so the answer still passes through the pipe.
    const rlimit small{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto result = update();
    // The answer goes out before _exit, which ends the child without returning into the test body
    // or flushing stdio buffers copied from the parent.
    const std::string text = result ? "succeeded" : result.error();
    (void)!::write(fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[512];
  // Reading ends when the last write end closes, which is why the parent has closed its own copy;
  // otherwise this loop would wait forever. Draining the pipe before waitpid also keeps a child
  // with a long answer from blocking.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

// A write that fails once the temporary exists removes it, and the configuration stays as it was.
TEST(ConfigReplacement, AFailedWriteLeavesNoTemporary) {
  TempHome home;
  ScopedEnv xdg{"XDG_CONFIG_HOME", std::nullopt};
  const fs::path claude = home.data() / "Claude/claude_desktop_config.json";
  write_file(claude, "{}", 0644);
  // The first four lines of the new text take 55 bytes and the line with the server path passes
  // 64, so the write breaks off partway.
  EXPECT_EQ(under_file_size_limit(64, [&] { return update_claude_desktop_config(claude, "node", "/srv/s.mjs"); }),
            "File too large (os error 27)");
  EXPECT_EQ(names_in(claude.parent_path()), std::vector<std::string>{"claude_desktop_config.json"});
  EXPECT_EQ(read_text(claude), "{}");

  const fs::path opencode = home.root() / ".config/opencode";
  write_file(opencode / "opencode.json", "{}", 0600);
  // With a backup already present none is written, so the write that fails is the one for the
  // configuration itself.
  write_file(opencode / "opencode.framewell-backup", "{} // mine", 0600);
  EXPECT_EQ(under_file_size_limit(64, [] { return update_opencode_config("/srv/s.mjs"); }), "File too large (os error 27)");
  EXPECT_EQ(names_in(opencode), (std::vector<std::string>{"opencode.framewell-backup", "opencode.json"}));
  EXPECT_EQ(read_text(opencode / "opencode.json"), "{}");

  // A backup that cannot be written completely is removed too, and nothing else is touched.
  fs::remove(opencode / "opencode.framewell-backup");
  // The padding makes the old file 215 bytes long. The backup is written before the configuration,
  // so copying it is the first write to pass 64 bytes.
  write_file(opencode / "opencode.json", "{\"padding\": \"" + std::string(200, 'x') + "\"}", 0600);
  EXPECT_EQ(under_file_size_limit(64, [] { return update_opencode_config("/srv/s.mjs"); }), "File too large (os error 27)");
  EXPECT_EQ(names_in(opencode), std::vector<std::string>{"opencode.json"});
}

}  // namespace
}  // namespace fw::ai_clients
