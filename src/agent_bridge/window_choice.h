// Which window an editor-handled agent request goes to. Runs on the watcher thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "agent_bridge/bridge_host.h"
#include "common/json.h"

namespace fw::agent_bridge {

// "editor-<n>" (canonical positive n), "main", "settings", "ai-setup", "welcome", "overlay",
// "file-browser", and "overlay-<digits>".
bool window_hosts_agent_bridge(std::string_view label);

// The target label for `request` (the whole request object): the window named by
// args.editorWindowLabel (else args.windowLabel) when it is a string, otherwise the focused editor
// (byte order first), else the last editor in byte order. Errors are the reply texts.
// "window '<label>' is not open in this instance; open windows: <open labels in byte order, or none>".
std::string window_not_open_text(const std::string& label, std::vector<std::string> open);

std::expected<std::string, std::string> choose_target_window(const json::Value& request, BridgeHost& host);

}  // namespace fw::agent_bridge
