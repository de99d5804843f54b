// The MCP server's entry in AI clients' configuration files: the JSON "mcpServers" form, the TOML
// "mcp_servers" form, the OpenCode configuration and the snippet handed out for any other client.
// Blocking file work with no state between calls: run it on the blocking pool, any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw::ai_clients {

// A configuration file's text; none when it does not exist. Error: the system's text, or a refusal of
// a file that is not regular, too large or not UTF-8 ("stream did not contain valid UTF-8").
std::expected<std::optional<std::string>, std::string> read_config_text(const std::filesystem::path& path);

// Replaces `target` with `text` through ".framewell-<uuid>.json" beside it, with `mode`, else the old
// file's permission bits (0600 for a new file). Error: the system's text; the old file is then untouched.
std::expected<void, std::string> replace_config_file(const std::filesystem::path& target, std::string_view text,
                                                     std::optional<unsigned> mode = std::nullopt);

// The key or table name of the server in every format.
inline constexpr std::string_view kServerName = "framewell";

// `text` with "mcpServers"."framewell" set to {"command", "args"}; a blank text starts from {}, a root
// or "mcpServers" that is not an object is replaced. Written pretty with keys in byte order, no final
// newline. Error: "existing config is not valid JSON: <reader's message> at line <l> column <c>".
std::expected<std::string, std::string> merge_json_mcp_server(std::string_view text, const std::string& command,
                                                              const std::vector<std::string>& args);

// `text` followed by an empty line and a "[mcp_servers.framewell]" table running "node" with the one
// server path; none when the header is already anywhere in the text (even in a comment). Not parsed.
std::optional<std::string> append_toml_mcp_server(std::string_view text, const std::string& server_path);

// {"mcpServers": {"framewell": {"args": [<server path>], "command": "node"}}}, pretty.
std::expected<std::string, std::string> custom_mcp_snippet(const std::string& server_path);

// Registers `node` running `server_path` in the Claude desktop configuration at `config_path` (a
// missing file counts as {}). The new file replaces the old through ".framewell-<uuid>.json" in the
// same folder and keeps the old file's permission bits (0600 for a new file); a failed step removes
// the temporary and leaves the configuration as it was.
std::expected<void, std::string> update_claude_desktop_config(const std::filesystem::path& config_path,
                                                              const std::string& node, const std::string& server_path);

// "<XDG_CONFIG_HOME or ~/.config>/opencode/opencode.jsonc" when it exists, else "opencode.json".
std::expected<std::filesystem::path, std::string> opencode_config_path();

// Sets "mcp"."framewell" of the OpenCode configuration (JSON5) to the local "node <server_path>"
// entry. Writes nothing when that entry is already there. Before the first rewrite of an existing
// file it is copied to "opencode.framewell-backup", which is never overwritten afterwards (the rewrite
// drops comments). The rewritten file keeps the old permission bits; a new one gets 0600.
std::expected<void, std::string> update_opencode_config(const std::string& server_path);

}  // namespace fw::ai_clients
