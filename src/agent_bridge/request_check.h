// One check of "request.json": read, parse, skip a repeated id, the hand-off gate, then a native task
// or an "agent-request" event to a window. Owned and run by the watcher thread alone.
#pragma once

#include <array>
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent_bridge/bridge_host.h"

namespace fw::agent_bridge {

inline constexpr std::array<std::string_view, 10> kHandoffAllowedCommands = {
    "get-state",
    "project-info",
    "agent-ui-view",
    "recording-status",
    "recording-list-sources",
    "agent-user-input-status",
    "agent-user-input-cancel",
    "virtual-capture-display-status",
    "external-action-choreography-status",
    "recording-pointer-choreography-status"};

inline constexpr std::string_view kHandoffRefusal =
    "The user owns this handoff. Wait for Hand back to AI before continuing.";

// The reader's refusal of a request without a usable id or command.
inline constexpr std::string_view kMissingIdOrCommand = "request is missing id or command";
// How often a held editor request looks again whether its editor listens.
inline constexpr std::chrono::milliseconds kListenPoll{50};

// Runs one native request on the task pool: routes it and writes its reply.
void run_native_agent_request(BridgeHost& host, std::string command, json::Value args, std::string id);

class RequestChecker {
 public:
  RequestChecker(BridgeHost& host, std::filesystem::path request_path)
      : host_(host), request_path_(std::move(request_path)) {}

  void check();
  const std::optional<std::string>& last_handled_id() const { return last_id_; }

 private:
  void dispatch(const json::Value& request, const std::string& id, const std::string& command);
  // The target window; for the editor a recording-stop just opened, once its page listens for agent
  // requests (until the wait for it ends, then the not-open text).
  std::expected<std::string, std::string> target_when_listening(const json::Value& request);

  BridgeHost& host_;
  std::filesystem::path request_path_;
  std::optional<std::string> last_id_;
};

}  // namespace fw::agent_bridge
