/*
 * Locates a command-line program by trying the cheapest source first: fixed folders, then the
 * user's login shell, then `which`. The first two steps differ in strictness, as the folders need
 * only an existing entry while a line printed by the shell must name a regular file. The rest
 * builds the PATH such a program is started with and runs whole command lines through the login
 * shell. Child processes go through run_child, and the text they print is made valid UTF-8 and
 * trimmed before use.
 */
#include "agent_toolkit/agent_executables.h"

#include <sys/stat.h>

#include <cstdlib>

#include "agent_toolkit/child_process.h"
#include "agent_toolkit/node_runtime.h"
#include "common/paths.h"

namespace fw::agent_toolkit {
namespace {

namespace fs = std::filesystem;

// Existence only: folders and files without execute permission pass too. stat follows links, so a
// dangling link does not.
bool status_readable(const fs::path& p) {
  struct stat info {};
  return ::stat(p.c_str(), &info) == 0;
}

bool regular_file(const fs::path& p) {
  struct stat info {};
  return ::stat(p.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool directory(const fs::path& p) {
  struct stat info {};
  return ::stat(p.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<fs::path> fixed_candidates(const std::string& name) {
  std::vector<fs::path> folders = {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"};
  const auto home = fw::paths::home_dir();
  if (home) {
    for (const char* sub : {".local/bin", ".bun/bin", ".claude/local", ".volta/bin", ".cargo/bin", ".deno/bin",
                            ".npm-global/bin", ".yarn/bin", ".local/share/mise/shims", ".asdf/shims"}) {
      folders.push_back(*home / sub);
    }
  }
  std::vector<fs::path> candidates;
  for (const auto& folder : folders) candidates.push_back(folder / name);  // an absolute name replaces the folder
  if (name == "node" && home) {
    // Added after the folders, so an installed node wins over the private one.
    if (auto node = private_node_path()) candidates.push_back(*node);
  }
  if (name == "codex") {
    for (const char* app : {"ChatGPT", "Codex"}) {
      // Only the bundle's folder has been checked here; the caller still tests whether the program
      // inside exists.
      if (auto bundle = find_application_bundle(app)) candidates.push_back(*bundle / "Contents/Resources/codex");
    }
  }
  return candidates;
}

std::optional<std::string> from_login_shell(const std::string& name, const LookupTools& tools) {
  // With -i zsh also reads .zshrc, where PATH is often extended. Such start-up files may print
  // text of their own, which is why the output is searched line by line. A time-out leaves
  // exited_zero false and so ends as not found.
  auto run = run_child(tools.zsh, {"-lic", "command -v " + shell_quote(name)}, {.timeout = tools.timeout});
  if (!run || !run->exited_zero) return std::nullopt;
  const std::string text = trimmed(lossy_utf8(run->out));
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = trimmed(std::string_view(text).substr(start, end - start));
    start = end + 1;
    // `command -v` prints an alias definition or a bare builtin name when the name is one of
    // those; neither starts with a slash.
    if (line.empty() || line.front() != '/') continue;
    if (regular_file(line)) return line;
  }
  return std::nullopt;
}

std::optional<std::string> from_which(const std::string& name, const LookupTools& tools) {
  auto run = run_child(tools.which, {name}, {.timeout = tools.timeout});
  if (!run || !run->exited_zero) return std::nullopt;
  std::string text = trimmed(lossy_utf8(run->out));
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::string shell_quote(const std::string& text) {
  // Inside single quotes the shell treats only the quote itself as special. Each one closes the
  // string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::optional<std::string> find_agent_executable(const std::string& name, const LookupTools& tools) {
  for (const auto& candidate : fixed_candidates(name)) {
    if (status_readable(candidate)) return lossy_utf8(candidate.string());
  }
  // From here on processes are started, each with its own time limit, so a failed lookup can take
  // up to two full timeouts, 20 s by default.
  if (auto found = from_login_shell(name, tools)) return lossy_utf8(*found);
  return from_which(name, tools);
}

std::optional<fs::path> find_application_bundle(const std::string& name) {
  std::vector<fs::path> places = {fs::path("/Applications") / (name + ".app")};
  if (auto home = fw::paths::home_dir()) places.push_back(*home / "Applications" / (name + ".app"));
  for (const auto& place : places) {
    if (directory(place)) return place;
  }
  return std::nullopt;
}

std::expected<std::string, std::string> compose_agent_path(const std::string& program, const std::string& runtime,
                                                           const std::optional<std::string>& path) {
  std::vector<std::string> folders;
  // The runtime comes first so that its folder is searched before the program's. An empty path or
  // a bare name such as "claude" has no parent folder and adds nothing.
  for (const std::string* p : {&runtime, &program}) {
    const fs::path parent = fs::path(*p).parent_path();
    if (!p->empty() && !parent.empty()) folders.push_back(parent.string());
  }
  std::string joined;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    // PATH has no way to escape a colon: /a:b would be read as the two entries /a and b. The
    // inherited value is not tested, since its colons are separators.
    if (folders[i].find(':') != std::string::npos) {
      return std::unexpected(std::string("Could not prepare the agent's PATH: path segment contains separator `:`"));
    }
    if (i > 0) joined += ':';
    joined += folders[i];
  }
  if (path) {
    if (!folders.empty()) joined += ':';
    joined += *path;  // its own entries, empty ones included, in order
  }
  return joined;
}

std::expected<PreparedCommand, std::string> prepare_agent_command(const std::string& program, const std::string& runtime) {
  // This process's own PATH is only read; the composed value travels in the result.
  const char* inherited = std::getenv("PATH");
  auto path = compose_agent_path(program, runtime, inherited ? std::optional<std::string>(inherited) : std::nullopt);
  if (!path) return std::unexpected(path.error());
  return PreparedCommand{program, *path};
}

std::expected<ShellResult, std::string> run_login_shell(const std::string& command_line, const std::string& zsh) {
  // A non-zero exit is a result with success false; the error is for a shell that could not be
  // run. The two streams are collected apart, so their original interleaving is lost.
  auto run = run_child(zsh, {"-lc", command_line});
  if (!run) return std::unexpected("failed to run shell: " + run.error());
  return ShellResult{run->exited_zero, trimmed(lossy_utf8(run->out) + lossy_utf8(run->err))};
}

}  // namespace fw::agent_toolkit
