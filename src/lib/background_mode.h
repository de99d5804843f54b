// Background-agent mode: the instance serves automated agents without a main widget or menus.
#pragma once

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

// Written by run_app before the shell is built and cleared by "agent-promote-interactive" (never set
// again); readers load() it when they act instead of keeping a copy.
// Header-only so that every area can read it without linking start-up.
inline std::atomic<bool> BACKGROUND_AGENT_MODE{false};

inline constexpr std::string_view kBackgroundAgentArgument = "--framewell-background-agent";
inline constexpr const char* kBackgroundAgentVariable = "FRAMEWELL_BACKGROUND_AGENT";

// On when an argument equals kBackgroundAgentArgument exactly, else when `variable` trimmed of
// white space is "1" or, ignoring ASCII case, "on", "yes" or "true". Pure; any thread.
bool decide_background_agent_mode(std::span<const std::string> arguments,
                                  std::optional<std::string_view> variable);

// The process's command line (argv[0] included), read from /proc/self/cmdline.
std::vector<std::string> process_arguments();

}  // namespace fw
