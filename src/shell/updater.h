// The updater's commands: check_for_update (the service's "/api/version" against the running
// version) and download_update (the image fetched into the download folder through a temporary
// sibling, its detached Ed25519 signature checked against the key built in, then renamed). Blocking;
// callers run them on the blocking pool.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/json.h"
#include "shell/router.h"

namespace fw::shell {

struct UpdaterSettings {
  std::string service_base;          // "https://host"; empty: no update service configured
  std::string download_base;         // default image base when the service names none
  std::optional<std::string> public_key_pem;  // the signing key; none: this build has none
  std::function<std::optional<std::filesystem::path>()> download_folder;
};

// The build's settings (CMake FRAMEWELL_UPDATE_BASE_URL, FRAMEWELL_UPDATE_PUBLIC_KEY); test rigs
// may replace both from the environment variables of the same names.
UpdaterSettings build_updater_settings();

using UpdateProgress = std::function<void(std::uint64_t downloaded, std::uint64_t total)>;

std::expected<json::Value, std::string> check_for_update(const UpdaterSettings& settings);
// Answers the destination path.
std::expected<std::string, std::string> download_update(const UpdaterSettings& settings, const std::string& version,
                                                        const UpdateProgress& progress);

// The team of a PEM public key: the first 16 lower-case hex digits of SHA-256 over its DER
// SubjectPublicKeyInfo; none when the text holds no Ed25519 public key.
std::optional<std::string> signing_team(const std::string& public_key_pem);
// "" when `signature` (64 bytes) is a valid Ed25519 signature of the file's bytes under the key,
// else the error text of the check.
std::expected<void, std::string> verify_update_signature(const std::optional<std::string>& public_key_pem,
                                                         const std::filesystem::path& file, const std::string& signature);

// Registers check_for_update and download_update; progress goes through `emit_all`.
void register_updater_commands(Router& router, UpdaterSettings settings,
                               std::function<void(const std::string& event, json::Value payload)> emit_all);

}  // namespace fw::shell
