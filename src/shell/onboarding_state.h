// The first-run records in the application data folder "<data_dir>/app.framewell": the onboarding
// state "onboarding.json" and the AI setup marker "ai-setup-seen.json". Both are written through a
// temporary sibling and a rename. Blocking file I/O; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace fw::shell {

// "<data_dir>/app.framewell/onboarding.json", the folder created with its parents. Errors
// "Failed to resolve app data dir: <cause>", "Failed to create app data dir: <cause>".
std::expected<std::filesystem::path, std::string> onboarding_state_path();

// Whether `text`, trimmed, contains "\"complete\":true" exactly.
bool onboarding_text_is_complete(std::string_view text);
// The file's verdict; a missing or unreadable file is false.
bool read_onboarding_complete(const std::filesystem::path& path);
// Writes {"complete":true,"acceptedAt":<unix_seconds>} and a line feed. Error
// "Failed to write onboarding flag: <cause>".
std::expected<void, std::string> write_onboarding_complete(const std::filesystem::path& path,
                                                           std::int64_t unix_seconds);

// The marker beside the onboarding file, and its 15 bytes {"shown":true} + LF.
inline constexpr std::string_view kAiSetupMarkerText = "{\"shown\":true}\n";
std::filesystem::path ai_setup_marker_path(const std::filesystem::path& onboarding_path);
std::expected<void, std::string> write_ai_setup_marker(const std::filesystem::path& marker_path);

// Whole seconds since the Unix epoch, 0 before it.
std::int64_t unix_seconds_now();

}  // namespace fw::shell
