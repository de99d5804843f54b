/*
 * Builds reply documents as JSON text and puts a reply in place of the instance's response file.
 * The text goes to a temporary sibling that is then renamed over the target, so a reader finds a
 * whole reply, old or new. The content is not parsed or checked.
 */
#include "agent_bridge/response_writer.h"

#include <mutex>

#include "agent_bridge/bridge_paths.h"

namespace fw::agent_bridge {
namespace {

// Built on first use, which C++ does once even when threads race.
std::mutex& response_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::expected<void, std::string> write_agent_bridge_response(std::string_view content) {
  auto folder = agent_bridge_instance_dir();
  if (!folder) return std::unexpected(std::string(kNoDataDir));
  const std::filesystem::path target = *folder / kResponseFileName;
  const std::filesystem::path parent = target.parent_path();
  if (parent.empty()) return std::unexpected(std::string("agent response has no parent directory"));
  // Held until the rename is done: writers share one temporary name, so a second one would
  // overwrite the first one's half-written text.
  std::lock_guard lock(response_mutex());
  if (auto made = create_private_dirs(parent); !made) return std::unexpected("mkdir: " + made.error());
  return replace_file_through(parent / "response.json.tmp", target, content);
}

std::string success_response_text(std::string_view command, std::string_view id, json::Value result) {
  json::Value reply = json::Value::object();
  reply["command"] = std::string(command);
  reply["id"] = std::string(id);
  reply["ok"] = true;
  reply["result"] = std::move(result);
  return json::write(reply);
}

std::string failure_response_text(std::string_view command, std::string_view id, std::string_view error) {
  json::Value reply = json::Value::object();
  reply["command"] = std::string(command);
  reply["error"] = std::string(error);
  reply["id"] = std::string(id);
  reply["ok"] = false;
  return json::write(reply);
}

}  // namespace fw::agent_bridge
