/*
 * Checks client detection end to end: each test builds a temporary home, plants scripts and
 * configuration files in it, calls detect_ai_clients and compares the rows with exact values. A
 * shared fixture points the data folder and CODEX_HOME at known places and works out the server
 * path that the hints must contain. Rows are reduced to an id and three flag digits, so one
 * comparison covers a whole list. Detection keeps nothing between calls, which lets a test rewrite
 * a file and detect again in the same home.
 */
#include "ai_clients/client_detection.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "agent_toolkit/test_home.h"
#include "library/storage_test_support.h"

namespace fw::ai_clients {
namespace {

namespace fs = std::filesystem;
using agent_toolkit::testing::TempHome;
using agent_toolkit::testing::write_file;
using agent_toolkit::testing::write_script;
using library::testing::ScopedEnv;

// A home whose data folder holds a single quote, so every command-line hint must quote the path.
struct DetectionHome {
  // Must stay the first member: the members below call home.root() in their initialisers.
  // Destruction runs in reverse, so the environment overrides end while the home object still
  // exists.
  TempHome home;
  ScopedEnv data{"XDG_DATA_HOME", (home.root() / "it's data").string()};
  // Holds no value, so a CODEX_HOME from the shell that starts the tests cannot lead detection
  // away from the temporary home.
  ScopedEnv codex_home{"CODEX_HOME", std::nullopt};
  std::string server = (home.root() / "it's data" / "Framewell" / "mcp" / "framewell-mcp.mjs").string();
  // A single-quoted shell word cannot contain a single quote, so the word is closed, an escaped
  // quote added and a new word opened: it's becomes 'it'\''s'.
  std::string quoted = "'" + (home.root() / "it").string() + "'\\''s data/Framewell/mcp/framewell-mcp.mjs'";
};

// The digits stand for installed, connected and embeddable in that order, so "codex 101" is
// installed, not connected, embeddable.
std::string summary(const json::OrderedValue& row) {
  std::string flags;
  for (const char* key : {"installed", "connected", "embeddable"}) flags += row[key].get<bool>() ? '1' : '0';
  return row["id"].get<std::string>() + " " + flags;
}

std::vector<std::string> summaries(const json::OrderedValue& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(summary(row));
  return out;
}

TEST(AiClientDetection, BuiltInRowsOverAnEmptyHome) {
  DetectionHome h;
  const json::OrderedValue rows = detect_ai_clients();
  // Stops the test here on a wrong count, because the lines below index rows 0 to 3 directly.
  ASSERT_EQ(rows.size(), 4u);
  // With no programs and no configuration planted, the first two digits are 0; embeddable is still
  // 1 for the two command-line clients.
  EXPECT_EQ(summaries(rows), (std::vector<std::string>{"claude-code 001", "codex 001", "claude-desktop 000",
                                                       "chatgpt-desktop 000"}));
  std::vector<std::string> keys;
  // items() walks the keys in stored order, so the comparison checks their order as well as their
  // names.
  for (const auto& [key, value] : rows[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "label", "installed", "connected", "embeddable", "manual_hint"}));
  EXPECT_EQ(rows[0]["label"], "Claude Code");
  EXPECT_EQ(rows[1]["label"], "Codex");
  EXPECT_EQ(rows[2]["label"], "Claude Desktop");
  EXPECT_EQ(rows[3]["label"], "ChatGPT");
  EXPECT_EQ(rows[0]["manual_hint"], "claude mcp add framewell -- node " + h.quoted);
  EXPECT_EQ(rows[1]["manual_hint"], "[mcp_servers.framewell]\ncommand = \"node\"\nargs = [\"" + h.server + "\"]");
  EXPECT_EQ(rows[2]["manual_hint"], "Add to claude_desktop_config.json:\n\"framewell\": { \"command\": \"node\", "
                                    "\"args\": [\"" + h.server + "\"] }");
  EXPECT_EQ(rows[3]["manual_hint"], "Connect Framewell, then start a new local chat in ChatGPT Desktop.");
  EXPECT_TRUE(fs::is_regular_file(h.server)) << "the toolkit is installed first";
}

TEST(AiClientDetection, ProgramsAndConfigurationMarkers) {
  DetectionHome h;
  const fs::path root = h.home.root();
  write_script(root / ".local/bin/claude", "exit 0");
  write_script(root / ".local/bin/codex", "exit 0");
  // Unquoted in ~/.claude.json is not enough; the Claude desktop file needs the quoted name too.
  write_file(root / ".claude.json", "{\"mcpServers\": {\"x\": \"framewell\"}}");
  write_file(root / "it's data/Claude/claude_desktop_config.json", "framewell");
  write_file(root / ".codex/config.toml", "# [mcp_servers.framewell]\n");
  // The search is textual: "framewell" counts in .claude.json although it is a value there, and a
  // commented-out TOML header counts too. One config.toml sets the connected digit of both codex
  // and chatgpt-desktop.
  EXPECT_EQ(summaries(detect_ai_clients()), (std::vector<std::string>{"claude-code 111", "codex 111",
                                                                      "claude-desktop 000", "chatgpt-desktop 010"}));

  write_file(root / ".claude.json", "{\"framewell\": 1}");
  write_file(root / "it's data/Claude/claude_desktop_config.json", "{\"mcpServers\": {\"framewell\": {}}}");
  // Not UTF-8: reads as nothing.
  write_file(root / ".codex/config.toml", "\xff[mcp_servers.framewell]\n");
  // Both rows that read config.toml lose their connected digit, while codex stays installed
  // because its script is still there.
  EXPECT_EQ(summaries(detect_ai_clients()), (std::vector<std::string>{"claude-code 111", "codex 101",
                                                                      "claude-desktop 010", "chatgpt-desktop 000"}));

  // CODEX_HOME names the folder when set and not empty.
  write_file(root / "codex-home/config.toml", "[mcp_servers.framewell]\n");
  {
    // The file in ~/.codex is still the unreadable one, so a connected row can come only from the
    // folder named here.
    ScopedEnv codex("CODEX_HOME", (root / "codex-home").string());
    const auto rows = detect_ai_clients();
    EXPECT_TRUE(rows[1]["connected"].get<bool>());
    EXPECT_TRUE(rows[3]["connected"].get<bool>());
  }
  write_file(root / ".codex/config.toml", "[MCP_servers.framewell]\n");
  {
    ScopedEnv codex("CODEX_HOME", std::string());
    write_file(root / "config.toml", "[mcp_servers.framewell]\n");  // an empty CODEX_HOME is not "."
    EXPECT_FALSE(detect_ai_clients()[1]["connected"].get<bool>()) << "plain case-sensitive search";
    // The empty override is still in force, so this success shows that an empty value falls back
    // to ~/.codex.
    write_file(root / ".codex/config.toml", "[mcp_servers.framewell]\n");
    EXPECT_TRUE(detect_ai_clients()[1]["connected"].get<bool>());
  }
}

TEST(AiClientDetection, CustomRows) {
  DetectionHome h;
  const fs::path root = h.home.root();
  write_script(root / ".local/bin/my-agent", "exit 0");
  write_file(root / ".my-agent/config.json", "{\"mcpServers\": {\"framewell\": {}}}");
  write_file(root / "elsewhere.json", "{}");
  // Each record varies one thing, such as a padded or blank binary, a null connect, or a missing
  // command. The first id already carries the prefix and still gets another one in its row.
  write_file(root / "it's data/Framewell/ai-clients.json", R"([
    {"id": "custom:x", "label": "Twice", "binary": "  my-agent  ", "connect": "json-mcp-servers",
     "config_path": "~/.my-agent/config.json"},
    {"id": "plain", "label": "Plain", "binary": " ", "connect": null},
    {"id": "cmd", "label": "Cmd", "binary": "not-a-program", "connect": "command",
     "connect_command": "reg --server {server} --node={node}", "config_path": "~/elsewhere.json"},
    {"id": "cmd2", "label": "No command", "connect": "command"},
    {"id": "toml", "label": "Toml", "connect": "toml-mcp-servers", "config_path": "~/missing.toml"},
    {"id": "manual", "label": "Manual", "connect": "manual", "config_path": "~"}
  ])");
  const auto rows = detect_ai_clients();
  // Four built-in rows plus the six stored records.
  ASSERT_EQ(rows.size(), 10u);
  // "cmd" gives 100: its program does not exist, but its configuration file does, and that alone
  // counts as installed without making the client embeddable.
  const std::vector<std::string> all = summaries(rows);
  // "~" alone is the home folder: it exists, but a folder does not read as text.
  EXPECT_EQ(std::vector<std::string>(all.begin() + 4, all.end()),
            (std::vector<std::string>{"custom:custom:x 111", "custom:plain 000", "custom:cmd 100", "custom:cmd2 000",
                                      "custom:toml 000", "custom:manual 100"}));
  // The bare entry without the heading of the Claude Desktop row; a null connect and the manual
  // kind get it as well.
  const std::string json_hint = "\"framewell\": { \"command\": \"node\", \"args\": [\"" + h.server + "\"] }";
  EXPECT_EQ(rows[4]["label"], "Twice");
  EXPECT_EQ(rows[4]["manual_hint"], json_hint);
  EXPECT_EQ(rows[5]["manual_hint"], json_hint);
  EXPECT_EQ(rows[6]["manual_hint"], "reg --server " + h.quoted + " --node=node");
  // A command client without a command gets an empty hint, not the JSON entry.
  EXPECT_EQ(rows[7]["manual_hint"], "");
  EXPECT_EQ(rows[8]["manual_hint"], rows[1]["manual_hint"]);
  EXPECT_EQ(rows[9]["manual_hint"], json_hint);
}

}  // namespace
}  // namespace fw::ai_clients
