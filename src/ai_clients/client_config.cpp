/*
 * Adds the application's MCP server to the configuration files of AI clients while keeping the
 * user's other settings. The update functions read the whole file, change the parsed document in
 * memory and only then touch the disk, so a file that cannot be read or parsed is left as it was.
 * Writing goes through a temporary file renamed into place. The merge and snippet functions work
 * on text alone and leave storing the result to their caller.
 */
#include "ai_clients/client_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>

#include <fmt/format.h>

#include "common/file_copy.h"
#include "common/file_read.h"
#include "common/json.h"
#include "common/json5.h"
#include "common/os_error.h"
#include "common/paths.h"
#include "common/utf8.h"
#include "common/uuid.h"

namespace fw::ai_clients {
namespace {

namespace fs = std::filesystem;

// Configuration files are small; a bound keeps a wrong path (a huge file) from filling memory.
constexpr std::uint64_t kMaxConfigBytes = 64ull << 20;

// A fixed ASCII set, independent of the locale and well defined for negative char values, unlike
// std::isspace.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool blank_text(std::string_view text) {
  for (char c : text)
    if (!blank(c)) return false;
  return true;
}

// json::parse ends its message "…: line L, column C"; here it ends "… at line L column C". At the end
// of the input the reader counts the missing character as read; the position names the last one.
std::string with_reader_position(std::string message) {
  const auto at = message.rfind(": line ");
  if (at == std::string::npos) return message;
  const std::string_view place = std::string_view(message).substr(at + 7);
  const auto comma = place.find(", column ");
  if (comma == std::string_view::npos) return message;
  const std::string_view line = place.substr(0, comma);
  const std::string column_text(place.substr(comma + 9));
  char* end = nullptr;
  unsigned long column = std::strtoul(column_text.c_str(), &end, 10);
  if (end == column_text.c_str() || *end != '\0') return message;
  // Without the phrase, find() gives npos, which is never below `at`, so the column stays. Column
  // 1 is not lowered to 0.
  if (message.find("unexpected end of input") < at && column > 1) --column;
  return fmt::format("{} at line {} column {}", message.substr(0, at), line, column);
}

std::string pretty(const json::Value& value) { return json::write(value, json::Style::Pretty); }

// Permission bits of `path` (symbolic links followed); 0600 when its status cannot be read.
mode_t mode_or_private(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0600;
  return info.st_mode & 07777;
}

std::expected<void, std::string> create_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected(os_error_text(error));
  return {};
}

// Writes `text` to ".framewell-<uuid>.json" beside `target`, sets `mode` and renames it onto
// `target`. Whatever fails after the temporary exists removes it again.
std::expected<void, std::string> replace_file(const fs::path& target, std::string_view text, mode_t mode) {
  // The temporary lies in the target's folder because rename() replaces a file atomically only
  // within one file system. Other programs see either the old file or the complete new one.
  const fs::path temp = target.parent_path() / fmt::format(".framewell-{}.json", random_uuid_v4());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  // The error code is passed by value, since close() and unlink() may change errno. Pass -1 once
  // the descriptor has been closed, so it is not closed twice.
  const auto give_up = [&temp](int code, int open_fd) -> std::expected<void, std::string> {
    if (open_fd >= 0) ::close(open_fd);
    ::unlink(temp.c_str());
    return std::unexpected(os_error_text(code));
  };
  // write() may take only part of the text, so `done` advances by what was accepted; empty text
  // skips the loop and produces an empty file.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return give_up(errno, fd);
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  if (::fsync(fd) != 0) return give_up(errno, fd);
  if (::close(fd) != 0) return give_up(errno, -1);
  // The mode given to open() is narrowed by the umask, so the wanted bits are set explicitly.
  if (::chmod(temp.c_str(), mode) != 0) return give_up(errno, -1);
  if (::rename(temp.c_str(), target.c_str()) != 0) return give_up(errno, -1);
  return {};
}

// Copies `file` (content and permission bits) to `backup` unless something is already there: the
// first backup holds the user's own file, and a later one would be a rewrite of ours.
std::expected<void, std::string> back_up_once(const fs::path& file, const fs::path& backup) {
  // O_EXCL makes the check and the creation one step, so an existing backup is never opened or
  // overwritten.
  const int fd = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return {};
    return std::unexpected(os_error_text(errno));
  }
  auto copied = copy_file_onto(file, fd);
  // Some file systems report a failed write only at close, so its result counts as part of the
  // copy.
  int closed = ::close(fd);
  if (copied && closed != 0) copied = std::unexpected(os_error_text(errno));
  // A partial copy must go, because the next call would find it, take it for a finished backup and
  // skip the copy.
  if (!copied) {
    ::unlink(backup.c_str());
    return std::unexpected(copied.error());
  }
  return {};
}

json::Value json_server_entry(const std::string& command, const std::vector<std::string>& args) {
  json::Value entry = json::Value::object();
  entry["command"] = command;
  entry["args"] = args;
  return entry;
}

// Here the program and its argument share one "command" array, unlike the separate "command" and
// "args" of json_server_entry.
json::Value opencode_server_entry(const std::string& server_path) {
  json::Value entry = json::Value::object();
  entry["type"] = "local";
  entry["command"] = std::vector<std::string>{"node", server_path};
  entry["enabled"] = true;
  return entry;
}

std::optional<fs::path> opencode_folder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // An empty variable counts as unset and falls through to the home folder.
  if (xdg && *xdg) return fs::path(xdg) / "opencode";
  auto home = paths::home_dir();
  if (!home) return std::nullopt;
  return *home / ".config" / "opencode";
}

}  // namespace

std::expected<std::optional<std::string>, std::string> read_config_text(const fs::path& path) {
  auto read = read_whole_file_checked(path, kMaxConfigBytes);
  if (!read) {
    // A missing file is a success without a value, so callers can start from an empty document;
    // other read errors are passed on.
    if (read.error().code == ENOENT) return std::optional<std::string>();
    return std::unexpected(read.error().text);
  }
  if (!utf8::is_valid(*read)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::optional<std::string>(std::move(*read));
}

std::expected<void, std::string> replace_config_file(const fs::path& target, std::string_view text,
                                                     std::optional<unsigned> mode) {
  return replace_file(target, text, mode ? static_cast<mode_t>(*mode) : mode_or_private(target));
}

// Blank text starts from an empty object. An earlier entry under the server's name is replaced
// whole, while other servers and top-level keys stay.
std::expected<std::string, std::string> merge_json_mcp_server(std::string_view text, const std::string& command,
                                                              const std::vector<std::string>& args) {
  json::Value document = json::Value::object();
  if (!blank_text(text)) {
    auto parsed = json::parse(text);
    if (!parsed) return std::unexpected("existing config is not valid JSON: " + with_reader_position(parsed.error()));
    if (parsed->is_object()) document = std::move(*parsed);
  }
  auto& servers = document["mcpServers"];
  if (!servers.is_object()) servers = json::Value::object();
  servers[std::string(kServerName)] = json_server_entry(command, args);
  return pretty(document);
}

std::optional<std::string> append_toml_mcp_server(std::string_view text, const std::string& server_path) {
  constexpr std::string_view kHeader = "[mcp_servers.framewell]";
  // nullopt tells the caller that the section is already present and there is nothing to write.
  if (text.find(kHeader) != std::string_view::npos) return std::nullopt;
  std::string quoted = "\"";
  for (char c : server_path) {
    if (c == '\\') quoted += "\\\\";
    else if (c == '"') quoted += "\\\"";
    else quoted += c;
  }
  quoted += '"';
  // The section goes last, since keys following a TOML header belong to it; elsewhere it would
  // claim the user's own keys. "a = 1" without a final newline gets one, then an empty line, then
  // the header.
  std::string out(text);
  if (!out.empty() && out.back() != '\n') out += '\n';
  out += '\n';
  out += kHeader;
  out += "\ncommand = \"node\"\nargs = [" + quoted + "]\n";
  return out;
}

std::expected<std::string, std::string> custom_mcp_snippet(const std::string& server_path) {
  try {
    json::Value document = json::Value::object();
    document["mcpServers"][std::string(kServerName)] = json_server_entry("node", {server_path});
    return pretty(document);
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

std::expected<void, std::string> update_claude_desktop_config(const fs::path& config_path, const std::string& node,
                                                              const std::string& server_path) {
  auto read = read_config_text(config_path);
  if (!read) return std::unexpected("Could not read Claude's configuration: " + read.error());
  auto merged = merge_json_mcp_server(read->value_or("{}"), node, {server_path});
  if (!merged) return std::unexpected(merged.error());
  const fs::path folder = config_path.parent_path();
  if (folder.empty()) return std::unexpected(std::string("Claude's configuration has no parent folder"));
  // Reached only after a successful merge, so a rejected configuration leaves no new folder
  // behind.
  if (auto made = create_folder(folder); !made) return made;
  return replace_file(config_path, *merged, mode_or_private(config_path));
}

std::expected<fs::path, std::string> opencode_config_path() {
  auto folder = opencode_folder();
  if (!folder) return std::unexpected(std::string("No home directory available"));
  struct stat info {};
  const fs::path jsonc = *folder / "opencode.jsonc";
  // The .jsonc file wins if it exists; otherwise the .json path is returned, whether or not that
  // file exists.
  return ::stat(jsonc.c_str(), &info) == 0 ? jsonc : *folder / "opencode.json";
}

std::expected<void, std::string> update_opencode_config(const std::string& server_path) {
  auto file = opencode_config_path();
  if (!file) return std::unexpected(file.error());
  const fs::path folder = file->parent_path();
  auto read = read_config_text(*file);
  if (!read) return std::unexpected(fmt::format("Could not read {}: {}", file->string(), read.error()));
  const bool existed = read->has_value();
  // JSON5 accepts the comments and trailing commas allowed in a .jsonc file. The result is written
  // back as plain JSON, so comments survive only in the backup.
  auto document = json5::parse(read->value_or("{}"));
  if (!document) return std::unexpected("Could not read OpenCode configuration: " + document.error());
  if (!document->is_object()) return std::unexpected(std::string("OpenCode configuration must be an object"));
  // A missing "mcp" is created, but one of another type is refused so that the user's value is not
  // overwritten.
  if (!document->contains("mcp")) (*document)["mcp"] = json::Value::object();
  auto& mcp = (*document)["mcp"];
  if (!mcp.is_object()) return std::unexpected(std::string("OpenCode mcp configuration must be an object"));
  const json::Value entry = opencode_server_entry(server_path);
  const std::string name(kServerName);
  if (mcp.contains(name) && mcp[name] == entry) return {};  // already registered: leave the user's file alone
  mcp[name] = entry;
  if (auto made = create_folder(folder); !made) return made;
  if (existed) {
    fs::path backup = *file;
    // opencode.json and opencode.jsonc both give opencode.framewell-backup. If the backup fails,
    // the function returns before the rewrite.
    backup.replace_extension("framewell-backup");
    if (auto kept = back_up_once(*file, backup); !kept) return kept;
  }
  return replace_file(*file, pretty(*document), mode_or_private(*file));
}

}  // namespace fw::ai_clients
