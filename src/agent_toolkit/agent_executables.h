// Finding other makers' command-line programs ("claude", "codex", "node") as the user's shell would,
// and running commands through the user's login shell. Blocking; keeps no state; any thread (run it
// on the blocking pool).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fw::agent_toolkit {

// The programs the lookup runs, and the bound on each run (a time-out counts as not found).
struct LookupTools {
  std::string zsh = "/bin/zsh";
  std::string which = "/usr/bin/which";
  std::chrono::milliseconds timeout{10000};
};

std::optional<std::string> find_agent_executable(const std::string& name, const LookupTools& tools = {});
std::optional<std::filesystem::path> find_application_bundle(const std::string& name);

// A program ready to run: PATH holds the runtime's folder, the program's folder, then the inherited PATH.
struct PreparedCommand {
  std::string program;
  std::string path_env;
};
std::expected<PreparedCommand, std::string> prepare_agent_command(const std::string& program, const std::string& runtime);
// The PATH of a prepared command from the inherited `path` (none when unset).
std::expected<std::string, std::string> compose_agent_path(const std::string& program, const std::string& runtime,
                                                           const std::optional<std::string>& path);

struct ShellResult {
  bool success = false;  // zsh exited with status 0
  std::string output;    // standard output then standard error, trimmed
};
// "/bin/zsh -lc <command line>"; the caller quotes what it puts in. Error "failed to run shell: <cause>".
std::expected<ShellResult, std::string> run_login_shell(const std::string& command_line, const std::string& zsh = "/bin/zsh");

// `text` in single quotes for the shell.
std::string shell_quote(const std::string& text);

}  // namespace fw::agent_toolkit
