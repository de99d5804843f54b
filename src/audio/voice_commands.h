// The voice clean-up and decoding commands: `decode_audio_for_render` (blocking pool),
// `preview_voice_cleanup_with_deepfilter` and `enhance_voice_with_deepfilter` (the clean-up workers:
// at most two runs at once, identical calls one after another) and `prune_voice_cleanup_outputs`
// (task pool), with the blocking bodies they run.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/voice_engine.h"
#include "audio/voice_settings.h"
#include "common/json.h"
#include "shell/router.h"

namespace fw::audio {

// Runs of the noise-suppression program at once.
inline constexpr std::size_t kVoiceCleanupWorkers = 2;

// The shell's step that opens a folder to the asset protocol. Set once at start-up by the shell;
// until then nothing is opened. Any thread.
void set_voice_cleanup_asset_access(std::function<std::expected<void, std::string>(const path& folder)> allow);

struct PreviewWindow {
  double start = 0;
  double duration = 8;
};
struct CleanupClip {
  double start = 0;
  double duration = 0;
};
PreviewWindow preview_window(double center_seconds, double duration_seconds);
std::optional<CleanupClip> cleanup_clip(std::optional<double> start_seconds, std::optional<double> duration_seconds);

// Source identity: size and modification time in whole seconds (0 before the epoch or unknown).
struct SourceIdentity {
  std::uint64_t size = 0;
  std::uint64_t mtime_s = 0;
};
// 64 hex digits; the run folder takes the first 16, the cleaned name the first 8. `window` holds the
// preview window or the clip (nothing for a whole-file run).
std::string voice_cleanup_digest(const std::string& source_text, SourceIdentity identity, std::string_view preset,
                                 const DeepFilterRunSettings& settings, std::optional<std::pair<double, double>> window);
// "<stem>-cleaned-<8 hex>.wav" beside the source ("audio" as the stem when it has none or is not UTF-8).
path cleaned_output_path(const path& source, std::string_view key);

struct VoiceCleanupRequest {
  std::string input_path;
  std::string preset;
  bool post_filter = false;
  std::optional<DeepFilterVoiceCustomSettings> settings;
};

// Blocking bodies; the answers are the commands' JSON records.
std::expected<json::OrderedValue, std::string> preview_voice_cleanup_core(const VoiceCleanupHost& host,
                                                                          const VoiceCleanupRequest& request,
                                                                          double center_seconds,
                                                                          double duration_seconds);
std::expected<json::OrderedValue, std::string> enhance_voice_core(const VoiceCleanupHost& host,
                                                                  const VoiceCleanupRequest& request,
                                                                  std::optional<double> clip_start,
                                                                  std::optional<double> clip_duration);
// {"deleted_files", "deleted_bytes"}.
std::expected<json::OrderedValue, std::string> prune_voice_cleanup_outputs(const std::string& source_path,
                                                                           const std::vector<std::string>& keep_paths);

// The folder to open for `p` (itself when a folder, else its parent) through the host's step.
// Errors: "No parent directory for <path>" and the step's text.
std::expected<void, std::string> allow_asset_access_for_parent(const VoiceCleanupHost& host, const path& p);

// Registers the four commands and the "DeepFilterVoiceCustomSettings" reader. Start-up.
void register_voice_commands(fw::shell::Router& router);

}  // namespace fw::audio
