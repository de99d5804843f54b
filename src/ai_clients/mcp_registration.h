// Registers the installed MCP server with one AI client, named by its agent id: through the client's
// own tool ("claude", "codex", "openclaw"), by editing its configuration file (Claude desktop,
// OpenCode) or by handing out a snippet ("custom"). Blocking for seconds (a client's tool) up to
// minutes (the first download of the script runtime): run it on the blocking pool, never the main
// thread. Takes no lock of its own.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "agent_toolkit/child_process.h"

namespace fw::ai_clients {

// A sentence for the user (the snippet itself for "custom"), or the error text to show.
std::expected<std::string, std::string> connect_mcp_agent(const std::string& agent);

// Runs the Claude Code tool at `program` with `args`, the runtime's and the program's folders first
// on its PATH, outputs captured. Errors: the PATH preparation's text, or "Could not run Claude Code at
// <program>: <cause>" when it cannot be started.
std::expected<agent_toolkit::ChildResult, std::string> run_claude_cli(const std::string& program,
                                                                     const std::string& runtime,
                                                                     const std::vector<std::string>& args);

}  // namespace fw::ai_clients
