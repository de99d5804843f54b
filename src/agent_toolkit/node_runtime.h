// The script runtime that runs the MCP server: the user's own "node" of major version 22 or later,
// else a private Node.js kept in "<data_dir>/Framewell/runtime/", downloaded, verified and unpacked on
// first need. Blocking (a download takes up to 180 s): run it off the main thread.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fw::agent_toolkit {

inline constexpr std::string_view AI_RUNTIME_NODE_VERSION = "24.20.0";
inline constexpr unsigned AI_RUNTIME_MIN_NODE_MAJOR = 22;
// SHA-256 of node-v24.20.0-linux-x64.tar.gz as the release's SHASUMS256.txt publishes it.
inline constexpr std::string_view AI_RUNTIME_ARCHIVE_SHA256 =
    "855d581f8a4eb1a8117e3426de25fe02770592febcfb31369aee1ffbfee9e8ec";
// "node-v24.20.0-linux-x64": the archive, its top folder and the installed folder.
inline constexpr std::string_view AI_RUNTIME_DISTRIBUTION = "node-v24.20.0-linux-x64";
inline constexpr std::string_view AI_RUNTIME_DOWNLOAD_URL =
    "https://nodejs.org/dist/v24.20.0/node-v24.20.0-linux-x64.tar.gz";

inline constexpr std::string_view kDownloadFailed =
    "Could not download the AI runtime. Check your internet connection and try setup again.";
inline constexpr std::string_view kNotVerified = "The AI runtime download could not be verified. Please try setup again.";
inline constexpr std::string_view kCouldNotStart = "The AI runtime could not start. Please try setup again.";
inline constexpr std::string_view kNoRuntimeFolder = "Could not locate Framewell's runtime folder";

// "<data_dir>/Framewell/runtime/node-v24.20.0-linux-x64/bin/node"; none without a home folder.
std::optional<std::filesystem::path> private_node_path();

// The major version that "<node> --version" reports ("v22.1.0" -> 22), bounded by `timeout`.
std::optional<unsigned> node_major_version(const std::string& node, std::chrono::milliseconds timeout);
// The leading "v<major>" of a version text ("+" allowed before the digits, 32-bit range).
std::optional<unsigned> parse_node_major(std::string_view version_text);
bool node_version_usable(const std::string& node);

// What an installation uses; tests replace the programs, the address and the digest.
struct RuntimeInstall {
  std::optional<std::filesystem::path> private_node = private_node_path();
  std::string curl = "/usr/bin/curl";
  std::string tar = "/usr/bin/tar";
  std::string url = std::string(AI_RUNTIME_DOWNLOAD_URL);
  std::string sha256 = std::string(AI_RUNTIME_ARCHIVE_SHA256);
  // The user's own node, tried first without the lock.
  std::function<std::optional<std::string>()> find_system_node;
};

std::expected<std::string, std::string> ensure_node_runtime();
std::expected<std::string, std::string> ensure_node_runtime(const RuntimeInstall& install);

// Lowercase hex SHA-256 of a file, read in 65,536-byte pieces. Error: the system's text.
std::expected<std::string, std::string> file_sha256(const std::filesystem::path& file);

}  // namespace fw::agent_toolkit
