/*
 * Reports which AI clients are present and already hold the MCP server's entry, and connects one
 * of them on request. Detection makes a row for each built-in client and then for each custom one,
 * from lookups of executables and application bundles and from plain text searches in
 * configuration files. The id of a row is what the connecting call takes: ids with the custom
 * prefix are looked up in a freshly loaded list and handled by their connect kind, and the others
 * are passed on to connect_mcp_agent. No state is kept here between the calls.
 */
#include "ai_clients/client_detection.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "agent_toolkit/agent_executables.h"
#include "agent_toolkit/child_process.h"
#include "agent_toolkit/toolkit_install.h"
#include "ai_clients/client_config.h"
#include "ai_clients/custom_clients.h"
#include "ai_clients/mcp_registration.h"
#include "common/os_error.h"
#include "common/paths.h"

namespace fw::ai_clients {
namespace {

namespace fs = std::filesystem;
using agent_toolkit::shell_quote;
using agent_toolkit::trimmed;
using Outcome = std::expected<std::string, std::string>;

// Added to the id in custom_row and cut off again in connect_ai_client. It keeps a custom client
// with the id "codex" apart from the built-in row, as "custom:codex".
constexpr std::string_view kCustomPrefix = "custom:";

// Value and error of an Outcome are both strings, so returning a plain string means success;
// failures have to go through here.
Outcome fail(std::string text) { return std::unexpected(std::move(text)); }

// Whether the file reads as UTF-8 text holding `needle`; a missing or unreadable file holds nothing.
bool file_mentions(const std::optional<fs::path>& path, std::string_view needle) {
  if (!path) return false;
  auto text = read_config_text(*path);
  // Three layers are checked in order: the read succeeded, the file exists, the text holds the
  // needle. The text is not parsed, so the needle counts wherever it stands.
  return text && *text && (*text)->find(needle) != std::string::npos;
}

std::optional<fs::path> codex_config_path(const std::optional<fs::path>& home) {
  const char* codex_home = std::getenv("CODEX_HOME");
  // An empty CODEX_HOME counts as unset. A set one is used even when no home folder is known.
  if (codex_home && *codex_home) return fs::path(codex_home) / "config.toml";
  if (!home) return std::nullopt;
  return *home / ".codex" / "config.toml";
}

// Has the header that append_toml_mcp_server writes and that detection searches for, so a table
// pasted by hand is also recognised as connected.
std::string codex_hint(const std::string& server) {
  return "[mcp_servers.framewell]\ncommand = \"node\"\nargs = [\"" + server + "\"]";
}

// A single member, not a whole document: it belongs inside an existing "mcpServers" object.
std::string json_entry_hint(const std::string& server) {
  return "\"framewell\": { \"command\": \"node\", \"args\": [\"" + server + "\"] }";
}

json::OrderedValue row(std::string id, std::string label, bool installed, bool connected, bool embeddable,
                       std::string hint) {
  json::OrderedValue value = json::OrderedValue::object();
  value["id"] = std::move(id);
  value["label"] = std::move(label);
  value["installed"] = installed;
  value["connected"] = connected;
  value["embeddable"] = embeddable;
  value["manual_hint"] = std::move(hint);
  return value;
}

bool path_exists(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link whose target is gone counts as missing, while a folder
  // counts as existing.
  return ::stat(path.c_str(), &info) == 0;
}

json::OrderedValue custom_row(const CustomAiClient& client, const std::optional<fs::path>& home,
                              const std::string& server) {
  const std::string binary = trimmed(client.binary);
  const bool found = !binary.empty() && agent_toolkit::find_agent_executable(binary).has_value();
  bool exists = false;
  bool connected = false;
  if (client.config_path) {
    const std::string expanded = expand_home_path(*client.config_path, home);
    exists = path_exists(expanded);
    // The bare word matches a JSON key as well as a TOML table header, since a custom client's
    // file may be in either format.
    connected = file_mentions(fs::path(expanded), "framewell");
  }
  std::string hint;
  // The hint follows the connect kind; a client without a kind, or with the manual one, gets the
  // JSON entry.
  if (client.connect == AiClientConnectKind::TomlMcpServers) hint = codex_hint(server);
  else if (client.connect == AiClientConnectKind::Command) hint = fill_connect_command(client.connect_command.value_or(""), server);
  else hint = json_entry_hint(server);
  // A configuration file alone is enough for "installed", but "embeddable" needs the executable:
  // with the file present and the program not found, the row says true and false.
  return row(std::string(kCustomPrefix) + client.id, client.label, found || exists, connected, found, std::move(hint));
}

// The "json-mcp-servers" and "toml-mcp-servers" kinds: the server's entry written into the file.
Outcome connect_config_file(const CustomAiClient& client, const std::string& server) {
  if (!client.config_path || trimmed(*client.config_path).empty()) {
    return fail(fmt::format("{} has no config file path set", client.label));
  }
  const fs::path path = expand_home_path(*client.config_path, paths::home_dir());
  // A bare file name has no parent, and there is then no folder to create. For a folder that
  // already exists create_directories reports no error.
  if (path.has_parent_path()) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) return fail(os_error_text(error));
  }
  // Only a missing file starts empty: a file that cannot be read is the user's and stays untouched.
  auto read = read_config_text(path);
  if (!read) return fail(fmt::format("Could not read {}: {}", path.string(), read.error()));
  const std::string text = read->value_or("");
  std::string updated;
  if (client.connect == AiClientConnectKind::TomlMcpServers) {
    auto appended = append_toml_mcp_server(text, server);
    // None means that the table's header is already in the text. This counts as success and leaves
    // the file unwritten, even if the table names another server path; the JSON branch sets the
    // entry anew each time.
    if (!appended) return fmt::format("Already configured in {}", path.string());
    updated = std::move(*appended);
  } else {
    auto merged = merge_json_mcp_server(text, "node", {server});
    if (!merged) return fail(merged.error());
    updated = std::move(*merged);
  }
  // No mode is passed, so an existing file keeps its permission bits and a new one gets 0600.
  if (auto written = replace_config_file(path, updated); !written) return fail(written.error());
  return fmt::format("Added to {} \u2014 restart {} to pick it up", path.string(), client.label);
}

// The "command" kind: the user's own line through the login shell; only the server path is quoted.
Outcome connect_by_command(const CustomAiClient& client, const std::string& server) {
  if (!client.connect_command || trimmed(*client.connect_command).empty()) {
    return fail(fmt::format("{} has no connect command set", client.label));
  }
  // With -l zsh reads the login startup files, so a PATH set there also applies to the user's
  // command.
  auto run = agent_toolkit::run_child("/bin/zsh", {"-lc", fill_connect_command(*client.connect_command, server)});
  if (!run) return fail("Could not run the connect command: " + run.error());
  if (run->exited_zero) return fmt::format("Connected to {}", client.label);
  // A command may explain its failure on either stream, so both are joined, standard output first.
  // The bytes need not be valid UTF-8, hence the lossy conversion.
  return fail(trimmed(agent_toolkit::lossy_utf8(run->out) + agent_toolkit::lossy_utf8(run->err)));
}

}  // namespace

json::OrderedValue detect_ai_clients() {
  // A failed installation does not stop detection: the rows are still built, with an empty server
  // path in their hints.
  const std::string server = agent_toolkit::install_mcp_runtime().value_or("");
  const auto home = paths::home_dir();
  const auto data = paths::data_dir();
  const auto in_home = [&home](const char* name) { return home ? std::optional<fs::path>(*home / name) : std::nullopt; };

  const bool claude = agent_toolkit::find_agent_executable("claude").has_value();
  const bool claude_connected = file_mentions(in_home(".claude.json"), "\"framewell\"");
  const auto codex_config = codex_config_path(home);
  const bool codex = agent_toolkit::find_agent_executable("codex").has_value();
  const bool codex_connected = file_mentions(codex_config, "[mcp_servers.framewell]");
  // Claude's "Application Support" folder is the data folder here.
  const auto desktop_config =
      data ? std::optional<fs::path>(*data / "Claude" / "claude_desktop_config.json") : std::nullopt;
  const bool desktop_connected = file_mentions(desktop_config, "\"framewell\"");
  const bool desktop = agent_toolkit::find_application_bundle("Claude").has_value();
  const bool chatgpt = agent_toolkit::find_application_bundle("ChatGPT").has_value();

  json::OrderedValue rows = json::OrderedValue::array();
  rows.push_back(row("claude-code", "Claude Code", claude, claude_connected, true,
                     "claude mcp add framewell -- node " + shell_quote(server)));
  rows.push_back(row("codex", "Codex", codex, codex_connected, true, codex_hint(server)));
  rows.push_back(row("claude-desktop", "Claude Desktop", desktop, desktop_connected, false,
                     "Add to claude_desktop_config.json:\n" + json_entry_hint(server)));
  // ChatGPT has no configuration of its own here; it counts as connected when Codex's file holds
  // the table.
  rows.push_back(row("chatgpt-desktop", "ChatGPT", chatgpt, codex_connected, false,
                     "Connect Framewell, then start a new local chat in ChatGPT Desktop."));
  for (const CustomAiClient& client : load_custom_ai_clients()) rows.push_back(custom_row(client, home, server));
  return rows;
}

std::expected<std::string, std::string> connect_ai_client(const std::string& client_id) {
  if (!client_id.starts_with(kCustomPrefix)) return connect_mcp_agent(client_id);
  auto server = agent_toolkit::install_mcp_runtime();
  if (!server) return fail(server.error());
  const std::string id = client_id.substr(kCustomPrefix.size());
  // Loaded anew, because the list may have changed since the row was shown; an id that has gone is
  // reported as an error.
  const auto clients = load_custom_ai_clients();
  const auto client = std::find_if(clients.begin(), clients.end(), [&id](const CustomAiClient& c) { return c.id == id; });
  if (client == clients.end()) return fail(fmt::format("Custom agent '{}' is no longer configured", id));
  // A client without a connect kind is treated as manual.
  switch (client->connect.value_or(AiClientConnectKind::Manual)) {
    case AiClientConnectKind::JsonMcpServers:
    case AiClientConnectKind::TomlMcpServers:
      return connect_config_file(*client, *server);
    case AiClientConnectKind::Command:
      return connect_by_command(*client, *server);
    case AiClientConnectKind::Manual:
      break;
  }
  // Nothing was connected, so the manual case answers with an error, whose text carries the server
  // path the user needs.
  return fail(fmt::format("{} has to be configured by hand. Point it at: node {}", client->label, *server));
}

}  // namespace fw::ai_clients
