// The interface's AI-client commands: `setup_mcp_agent` {agent}, `connect_ai_client` {clientId} and
// `detect_ai_clients` on the blocking pool; `list_custom_ai_clients`, `add_custom_ai_client` {client}
// and `remove_custom_ai_client` {id} on the main thread, each answering the whole stored list.
#pragma once

#include <expected>
#include <string>

#include "shell/router.h"

namespace fw::ai_clients {

// Registers the handlers; at start-up, main thread. The registration itself runs on the blocking
// pool: its success text resolves the page's call, its error text rejects it.
std::expected<void, std::string> register_commands(shell::Router& router);

}  // namespace fw::ai_clients
