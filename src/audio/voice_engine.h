// The voice clean-up engine: which WAV a request is about, where "deep-filter" lies, the run folders
// of the clean-up cache (below "<app cache>/audio/deepfilternet/v1") with their last-use stamps and
// eviction, preview slices, running the program and picking its output. Blocking file and process
// work; callers run it on the blocking pool (pruning on the main thread).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/voice_settings.h"

namespace fw::audio {

using std::filesystem::path;

// What the engine needs of the application: its folders and the asset-scope step. Built per call.
struct VoiceCleanupHost {
  std::optional<path> app_cache_dir;   // "$XDG_CACHE_HOME/app.framewell"
  std::optional<path> app_data_dir;    // "$XDG_DATA_HOME/app.framewell"
  std::optional<path> executable_dir;  // folder of /proc/self/exe
  std::optional<path> resource_dir;    // "<executable folder>/resources"
  // Opens a folder to the asset protocol; empty: nothing to open (unit tests).
  std::function<std::expected<void, std::string>(const path& folder)> allow_folder;

  static VoiceCleanupHost from_environment();
};

inline constexpr std::chrono::seconds kRunFolderMaxAge{120};
// How long one run of the program may take; FRAMEWELL_DEEPFILTER_TIMEOUT_S (whole seconds) overrides.
inline constexpr std::chrono::seconds kDeepFilterTimeLimit{600};
std::chrono::seconds deepfilter_time_limit();
inline constexpr std::size_t kOutputExcerptChars = 1200;

// Text after the last "." of the file name (none for ".wav" or "wav"); the stem is the name without it.
std::optional<std::string> extension_text(const path& p);
std::optional<std::string> stem_text(const path& p);
bool is_valid_utf8(std::string_view text);

// The WAV file to clean for a WAV path, a recording's video or any other source (decoded).
// Errors: "Audio source does not exist: <path>" and those of decode_voice_source.
std::expected<path, std::string> resolve_recording_audio_source(const std::string& input);

std::optional<path> find_in_search_path(std::string_view name);
std::optional<path> find_deepfilter_binary(const VoiceCleanupHost& host);

// "<app cache>/audio/deepfilternet/v1", or "resolve app cache dir: <error>". Creates nothing.
std::expected<path, std::string> deepfilter_cache_root(const VoiceCleanupHost& host);

// Removes run folders below `root` last used more than 120 s before `now` (future stamps and folders
// leased by other calls stay; `own`, the caller's folder, is aged like any other), then empty kind
// folders and an empty root. Best effort.
void evict_stale_run_folders(const path& root, std::filesystem::file_time_type now, const path& own = {});

// Legacy removal, eviction, then the created run folder "<root>/<kind>/<key>". Errors:
// "resolve app cache dir: <error>", "create DeepFilterNet cache <run folder>: <error>".
std::expected<path, std::string> deepfilter_run_dir(const VoiceCleanupHost& host, std::string_view kind,
                                                    std::string_view key);

// Marks one run folder as in use for the lease's life and serialises the holders of the same folder:
// a second lease of the same folder waits until the first is released. Eviction skips leased folders.
class RunFolderLease {
 public:
  explicit RunFolderLease(const path& run_folder);
  ~RunFolderLease();
  RunFolderLease(const RunFolderLease&) = delete;
  RunFolderLease& operator=(const RunFolderLease&) = delete;
  static bool in_use(const path& run_folder);
  // Removes the folder with its contents unless another lease than the caller's (`own`) holds it;
  // the lease registry stays locked from the check to the end of the removal. Failures are ignored.
  static void remove_unless_leased(const path& run_folder, const path& own);
  struct Slot;

 private:
  path folder_;
  std::shared_ptr<Slot> slot_;
};

void touch_last_used(const path& run_folder);

std::expected<void, std::string> cut_preview_slice(const path& source, const path& slice, double start_s,
                                                   double duration_s);

// The program's argument vector (without the program itself).
std::vector<std::string> deepfilter_arguments(const path& input, const path& out_dir,
                                              const DeepFilterRunSettings& settings);
// Runs the program in a process group of its own. Past deepfilter_time_limit() the group is ended
// and the answer is "Voice clean-up timed out after <n> s".
std::expected<void, std::string> run_deepfilter(const path& program, const path& input, const path& out_dir,
                                                const path& result, const DeepFilterRunSettings& settings);
// The WAV the program left in `out_dir` for `input`: the first whose stem contains the input's stem,
// else the newest (the last listed of equals). Error: "DeepFilterNet did not produce a WAV in <dir>".
std::expected<path, std::string> pick_deepfilter_output(const path& out_dir, const path& input);
std::string process_output_excerpt(std::string_view bytes);

// Copies through a temporary sibling renamed over `to`. Error: the file-system cause.
std::expected<void, std::string> copy_cleanup_output(const path& from, const path& to);
void remove_legacy_cleanup_caches(const path& source);

std::string output_dir_error(const path& folder, const std::string& error);
std::string copy_cleanup_error(const path& from, const path& to, const std::string& error);
std::string copy_cached_cleanup_error(const path& from, const path& to, const std::string& error);

// Display form of a path (invalid UTF-8 replaced).
std::string shown(const path& p);

}  // namespace fw::audio
