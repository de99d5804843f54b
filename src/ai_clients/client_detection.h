// Which AI clients this machine has, whether each one's configuration already names the MCP server,
// and how to register it by hand; and the connection of a client by its row id. Blocking (program
// lookups run the login shell, a connect command runs as long as it likes): run both on the blocking
// pool, never the main thread. No lock; nothing kept between calls.
#pragma once

#include <expected>
#include <string>

#include "common/json.h"

namespace fw::ai_clients {

// The rows claude-code, codex, claude-desktop, chatgpt-desktop, then "custom:<id>" per stored client,
// each {id, label, installed, connected, embeddable, manual_hint} in that order. Installs the agent
// toolkit first; a failed installation leaves the server path empty. Never fails.
json::OrderedValue detect_ai_clients();

// A row id without the "custom:" prefix goes to `connect_mcp_agent`; "custom:<id>" connects the stored
// client by its connect kind. A sentence for the user, or the error text to show.
std::expected<std::string, std::string> connect_ai_client(const std::string& client_id);

}  // namespace fw::ai_clients
