// Where this instance's agent bridge lives: "<data_dir>/Framewell/agent-bridge/instances/<id>/".
// Every function is thread-safe; the folders are recomputed from the environment on each call.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fw::agent_bridge {

inline constexpr std::string_view kRequestFileName = "request.json";
inline constexpr std::string_view kResponseFileName = "response.json";
inline constexpr std::string_view kNoDataDir = "no application data dir";

// Wall-clock Unix milliseconds read once, at the first call, then fixed for the process.
std::uint64_t instance_started_at_ms();
// "<pid>-<instance_started_at_ms>".
std::string agent_instance_id();
// "<data_dir>/Framewell/agent-bridge"; none without a home folder.
std::optional<std::filesystem::path> agent_bridge_root_dir();
// "<root>/instances/<agent_instance_id>"; none without a home folder.
std::optional<std::filesystem::path> agent_bridge_instance_dir();

// Creates `folder` and every missing parent, each new one with mode exactly 0700; existing folders
// keep their mode. Error: the system's cause.
std::expected<void, std::string> create_private_dirs(const std::filesystem::path& folder);

// Writes `contents` to `temporary` (created or truncated, mode 0600) and renames it over `target`.
// No flush to stable storage. Errors "write: <cause>" or "rename: <cause>"; the old target stays
// in place when either fails.
std::expected<void, std::string> replace_file_through(const std::filesystem::path& temporary,
                                                      const std::filesystem::path& target,
                                                      std::string_view contents);

}  // namespace fw::agent_bridge
