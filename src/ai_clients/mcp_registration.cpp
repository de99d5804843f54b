/*
 * Connects one AI client, chosen by an id string, to the MCP server and answers with a sentence to
 * show. connect_mcp_agent installs the server, then hands its path to the connect function for
 * that id. Clients with a command-line tool are driven as child processes or through a login
 * shell, the others through a configuration file or a copyable snippet. Failures travel back as
 * the error half of a std::expected, passed on as they come or with a few words in front.
 */
#include "ai_clients/mcp_registration.h"

#include <fmt/format.h>

#include "agent_toolkit/agent_executables.h"
#include "agent_toolkit/node_runtime.h"
#include "agent_toolkit/toolkit_install.h"
#include "ai_clients/client_config.h"
#include "common/paths.h"

namespace fw::ai_clients {
namespace {

using agent_toolkit::lossy_utf8;
using agent_toolkit::trimmed;
using Outcome = std::expected<std::string, std::string>;

// Both halves of Outcome are strings, so a plainly returned string counts as success; error text
// has to go through here.
Outcome fail(std::string text) { return std::unexpected(std::move(text)); }

Outcome connect_claude_code(const std::string& server) {
  auto program = agent_toolkit::find_agent_executable("claude");
  if (!program) return fail("Claude Code CLI not found. Install Claude Code, then try again.");
  // Asked for after the client lookup, so a missing client is reported before a first download of
  // the runtime can start.
  auto node = agent_toolkit::ensure_node_runtime();
  if (!node) return fail(node.error());
  // A failed add after this leaves no registration; the add's own text says why.
  (void)run_claude_cli(*program, *node, {"mcp", "remove", "-s", "user", "framewell"});
  // What follows "--" is the command the client starts the server with: the runtime, then the
  // server path. They are separate arguments of a child process, so they need no shell quoting.
  auto added = run_claude_cli(*program, *node, {"mcp", "add", "-s", "user", "framewell", "--", *node, server});
  if (!added) return fail(added.error());
  // A tool that started but refused still comes back as a value, so its exit status needs this
  // second check.
  if (!added->exited_zero) {
    return fail(fmt::format("Claude Code setup failed ({}): {}", agent_toolkit::exit_status_text(added->wait_status),
                            trimmed(lossy_utf8(added->out) + lossy_utf8(added->err))));
  }
  return "Connected to Claude Code. Restart any running Claude Code session to pick it up.";
}

// Serves two agent ids with the same registration; `label` changes nothing but the success
// sentence.
Outcome connect_codex(const std::string& server, const std::string& label) {
  auto program = agent_toolkit::find_agent_executable("codex");
  if (!program) return fail("Install Codex or the current ChatGPT desktop app, then try again.");
  auto node = agent_toolkit::ensure_node_runtime();
  if (!node) return fail(node.error());
  auto command = agent_toolkit::prepare_agent_command(*program, *node);
  if (!command) return fail(command.error());
  auto run = agent_toolkit::run_child(command->program, {"mcp", "add", "framewell", "--", *node, server},
                                      {.path_env = command->path_env});
  if (!run) return fail("Could not run Codex: " + run.error());
  if (!run->exited_zero) {
    return fail(fmt::format("Could not connect Framewell: {}{}", trimmed(lossy_utf8(run->out)), trimmed(lossy_utf8(run->err))));
  }
  return fmt::format("Connected to {}. Start a new local chat to use Framewell.", label);
}

Outcome connect_claude_desktop(const std::string& server) {
  // The checks for the app, the data folder and the runtime come first, so a failure in one of
  // them returns before the configuration is touched.
  if (!agent_toolkit::find_application_bundle("Claude")) return fail("Install the Claude desktop app, then try again.");
  // Claude's "Application Support" folder is the data folder here.
  auto data = paths::data_dir();
  if (!data) return fail("Could not locate your home folder");
  const auto config = *data / "Claude" / "claude_desktop_config.json";
  auto node = agent_toolkit::ensure_node_runtime();
  if (!node) return fail(node.error());
  if (auto updated = update_claude_desktop_config(config, *node, server); !updated) return fail(updated.error());
  return "Connected to Claude Desktop. Restart Claude to use Framewell.";
}

Outcome connect_opencode(const std::string& server) {
  if (auto updated = update_opencode_config(server); !updated) return fail(updated.error());
  return "Framewell is connected to OpenCode. Start a new OpenCode session and ask it to record a demo.";
}

// The path is pasted into a shell command line, so it must arrive already quoted. The registered
// command is the bare name node, not a path from ensure_node_runtime.
Outcome connect_openclaw(const std::string& quoted_server) {
  auto run = agent_toolkit::run_login_shell("openclaw mcp add framewell --command node --arg " + quoted_server);
  if (!run) return fail(run.error());
  if (run->success) return "Framewell is connected to OpenClaw. Start a new session and ask it to record a demo.";
  return fail(fmt::format("OpenClaw setup failed: {}\nUpdate OpenClaw to a version with MCP support, or choose Custom "
                          "to copy the connection details.",
                          run->output));
}

}  // namespace

std::expected<agent_toolkit::ChildResult, std::string> run_claude_cli(const std::string& program,
                                                                     const std::string& runtime,
                                                                     const std::vector<std::string>& args) {
  auto command = agent_toolkit::prepare_agent_command(program, runtime);
  if (!command) return std::unexpected(command.error());
  auto run = agent_toolkit::run_child(command->program, args, {.path_env = command->path_env});
  // Names the path the caller passed, which need not be the command->program that was run.
  if (!run) return std::unexpected(fmt::format("Could not run Claude Code at {}: {}", program, run.error()));
  return run;
}

std::expected<std::string, std::string> connect_mcp_agent(const std::string& agent) {
  // Runs before the id is looked at, so an unknown agent also triggers the install, and an install
  // error is reported ahead of the unknown id.
  auto server = agent_toolkit::install_mcp_runtime();
  if (!server) return fail(server.error());
  // For the login shell alone. The other branches take the raw path, where added quotes would
  // become part of the file name.
  const std::string quoted = agent_toolkit::shell_quote(*server);
  if (agent == "claude" || agent == "claude-code") return connect_claude_code(*server);
  if (agent == "codex") return connect_codex(*server, "Codex");
  if (agent == "chatgpt-desktop") return connect_codex(*server, "ChatGPT Desktop");
  if (agent == "claude-desktop") return connect_claude_desktop(*server);
  if (agent == "opencode") return connect_opencode(*server);
  if (agent == "openclaw") return connect_openclaw(quoted);
  if (agent == "custom") return custom_mcp_snippet(*server);
  return fail(fmt::format(
      "unknown agent '{}': expected claude, codex, claude-desktop, chatgpt-desktop, opencode, openclaw, or custom", agent));
}

}  // namespace fw::ai_clients
