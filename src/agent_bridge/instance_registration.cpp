/*
 * Builds the JSON announcement of the running process and puts it on disk. Registration resolves
 * the instance folder, creates it, serialises the document and replaces the file through a
 * temporary name, so a failure at one step ends the call with that step's error text.
 */
#include "agent_bridge/instance_registration.h"

#include <unistd.h>

#include <system_error>

#include "agent_bridge/bridge_paths.h"

namespace fw::agent_bridge {

std::optional<std::string> running_executable_path() {
  std::error_code error;
  // The error_code overload reports a failed read through error instead of throwing.
  auto target = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || target.empty()) return std::nullopt;
  return target.string();  // invalid UTF-8 becomes U+FFFD in the writer
}

json::Value instance_document(const InstanceFacts& facts) {
  // Without a data folder the two paths shrink to bare file names; registration returns its error
  // before it builds such a document.
  const auto folder = agent_bridge_instance_dir().value_or(std::filesystem::path());
  json::Value document = json::Value::object();
  document["backgroundAgent"] = facts.background_agent;
  document["executable"] = facts.executable ? json::Value(*facts.executable) : json::Value(nullptr);
  document["instanceId"] = agent_instance_id();
  document["pid"] = static_cast<std::uint64_t>(::getpid());
  document["requestPath"] = (folder / kRequestFileName).string();
  document["responsePath"] = (folder / kResponseFileName).string();
  document["startedAtMs"] = instance_started_at_ms();
  document["version"] = facts.version;
  return document;
}

std::expected<void, std::string> register_agent_bridge_instance(const InstanceFacts& facts) {
  auto folder = agent_bridge_instance_dir();
  if (!folder) return std::unexpected(std::string(kNoDataDir));
  if (auto made = create_private_dirs(*folder); !made) return std::unexpected("mkdir: " + made.error());
  const std::string text = json::write(instance_document(facts), json::Style::Pretty);
  return replace_file_through(*folder / "instance.json.tmp", *folder / "instance.json", text);
}

}  // namespace fw::agent_bridge
