// "instance.json": the announcement of this process to outside agents. Runs on its caller's thread
// (the main thread during setup, a bridge task for a later re-registration); takes no lock.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "common/json.h"

namespace fw::agent_bridge {

struct InstanceFacts {
  std::string version;                    // the application's semantic version
  std::optional<std::string> executable;  // none: written as null
  bool background_agent = false;
};

// The path of the running executable from /proc/self/exe; none when it cannot be read.
std::optional<std::string> running_executable_path();

// The registration object (eight keys, byte order) for this instance.
json::Value instance_document(const InstanceFacts& facts);

// Creates the instance folder (0700) and replaces "instance.json" (0600, pretty, no final newline)
// through "instance.json.tmp". Errors: "no application data dir", "mkdir: <cause>", "write: <cause>",
// "rename: <cause>".
std::expected<void, std::string> register_agent_bridge_instance(const InstanceFacts& facts);

}  // namespace fw::agent_bridge
