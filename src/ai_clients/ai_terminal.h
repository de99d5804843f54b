// AI terminal sessions: an AI client (Claude Code, Codex or a custom client) run as a child on a
// pseudo-terminal, under an id the page chooses. `ai_terminal_spawn` {sessionId, clientId, cwd?,
// projectPath?, cols, rows, standalone?}, `ai_terminal_exists`, `ai_terminal_scrollback`,
// `ai_terminal_write` {data}, `ai_terminal_resize` {cols, rows} and `ai_terminal_kill`, all on the main
// thread. Each session's reader thread emits "ai-terminal-output" {sessionId, data} per read and, at
// the end of output, "ai-terminal-exit" {sessionId}.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "common/json.h"
#include "shell/router.h"

namespace fw::ai_clients {

// Sends an event to every page; any thread.
using TerminalEmit = std::function<void(const std::string& event, json::Value payload)>;

std::expected<void, std::string> register_terminal_commands(shell::Router& router, TerminalEmit emit);

}  // namespace fw::ai_clients
