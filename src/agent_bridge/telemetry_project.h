// The bundle of a telemetry-only recording: its name, its exclusive reservation and the placeholder
// video standing in for the visual plate. Blocking file-system calls; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace fw::agent_bridge {

// Standard base64 text of the placeholder "recording.mp4".
extern const char* const kTelemetryPlaceholderBase64;

// "Recording <UTC %Y-%m-%d %H-%M-%S-<ms, 3 digits>> Telemetry <pid>.framewell".
std::string telemetry_bundle_name(std::int64_t unix_ms, long pid);

struct ReservedProject {
  std::filesystem::path bundle;     // "<projects>/<name>"
  std::filesystem::path recording;  // "<bundle>/recording"
};
// Creates the bundle folder exclusively (never reuses one) and its "recording" folder. Errors:
// "telemetry project already exists; refusing to reuse or overwrite <bundle>", "Failed to reserve
// telemetry project directory <bundle>: <cause>", "Failed to create telemetry recording directory
// <recording>: <cause>" (the bundle folder removed again; "; failed to release reservation: <cause>"
// appended when that fails).
std::expected<ReservedProject, std::string> reserve_telemetry_project(const std::filesystem::path& projects,
                                                                      const std::string& name);

// Writes the placeholder video to `path`, which must not exist yet. Errors: "invalid bundled
// telemetry placeholder: <cause>", "could not write telemetry placeholder: <cause>".
std::expected<void, std::string> write_telemetry_placeholder(const std::filesystem::path& path);

// Removes a reserved bundle with everything in it; the cause on failure.
std::expected<void, std::string> remove_reserved_project(const std::filesystem::path& bundle);

}  // namespace fw::agent_bridge
