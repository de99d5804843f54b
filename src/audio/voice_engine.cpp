/*
 * Settles which WAV a clean-up works on, finds the program that does the work and looks after the
 * run folders of its cache. A source is used as it is, replaced by an audio track lying beside a
 * recording's video, or handed to the decoder. deepfilter_run_dir clears out old folders before it
 * creates the requested one, and a RunFolderLease admits one holder at a time to a folder. Leases
 * and eviction share one registry within the process, and its mutex stays locked while a folder is
 * checked and removed. Finished files are put in place by a rename.
 */
#include "audio/voice_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "audio/voice_decode.h"
#include "audio/voice_digest.h"
#include "audio/voice_read_file.h"
#include "common/atomic_file.h"
#include "common/json.h"
#include "common/paths.h"
#include "common/utf8.h"

namespace fw::audio {

namespace fs = std::filesystem;

namespace {

// status follows symbolic links, so a link whose target is gone counts as missing. Errors lead to
// an answer, not to an exception.
bool exists_following_links(const path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

bool has_wav_extension(const path& p) {
  auto ext = extension_text(p);
  // The length check comes first because the three index reads below depend on it.
  if (!ext || ext->size() != 3) return false;
  auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  return lower((*ext)[0]) == 'w' && lower((*ext)[1]) == 'a' && lower((*ext)[2]) == 'v';
}

// A relative path made of plain names only.
bool is_plain_relative(const std::string& text) {
  if (text.empty() || text.front() == '/' || text.starts_with("./")) return false;
  // Refusing ".." keeps the name from climbing out of the folder it is joined to: "sub/audio.wav"
  // passes, "../rec/audio-mic.wav" does not.
  for (const auto& part : path(text)) {
    if (part == ".." || part == "." ) return false;
  }
  return true;
}

// Asks metadata.json first and falls back to well-known file names. Metadata that is unreadable,
// not UTF-8 or not a JSON object is no error; it only leads to the fallback.
std::optional<path> recording_folder_audio(const path& folder) {
  if (auto text = read_whole_file(folder / "metadata.json", kProjectDocumentReadBytes); text && is_valid_utf8(*text)) {
    auto doc = json::parse(*text);
    if (doc && doc->is_object()) {
      // The microphone track is tried before the general one. An entry that is missing, no string,
      // not a plain path or without a WAV behind it passes the turn to the next key.
      for (const char* key : {"mic_audio_file", "audio_file"}) {
        auto it = doc->find(key);
        if (it == doc->end() || !it->is_string()) continue;
        const auto& value = it->get_ref<const std::string&>();
        if (!is_plain_relative(value)) continue;
        path candidate = folder / value;
        if (exists_following_links(candidate) && has_wav_extension(candidate)) return candidate;
      }
    }
  }
  // The order is the preference: with both "audio-mic.wav" and "audio.wav" present, the former is
  // returned.
  for (const char* name : {"audio-mic.wav", "audio.wav", "audio-mic-raw.wav", "audio-system-raw.wav",
                           "audio-system.wav", "mic.wav", "mic-raw.wav"}) {
    path candidate = folder / name;
    if (exists_following_links(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<path> executable_folder() {
  std::error_code ec;
  // On Linux this link leads to the running executable, independent of the current folder and of
  // how the program was called.
  path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

void remove_if_empty(const path& p) {
  std::error_code ec;
  // fs::remove refuses a folder with contents, so a file that appears after the emptiness check is
  // not lost.
  if (fs::is_directory(p, ec) && fs::is_empty(p, ec) && !ec) fs::remove(p, ec);
}

std::optional<fs::file_time_type> modified(const path& p) {
  std::error_code ec;
  auto time = fs::last_write_time(p, ec);
  if (ec) return std::nullopt;
  return time;
}

}  // namespace

std::string shown(const path& p) { return path_display(p.native()); }

bool is_valid_utf8(std::string_view text) { return utf8::is_valid(text); }

// "a.tar.gz" gives "gz" and "name." gives an empty text, whereas ".wav" and "wav" give no value.
std::optional<std::string> extension_text(const path& p) {
  const std::string name = p.filename().native();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<std::string> stem_text(const path& p) {
  const std::string name = p.filename().native();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  // A leading dot does not start an extension, so the stem of ".wav" is ".wav"; "a.tar.gz" gives
  // "a.tar".
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// A folder that cannot be determined stays unset, and the lookups below test for that.
// allow_folder is left empty here.
VoiceCleanupHost VoiceCleanupHost::from_environment() {
  VoiceCleanupHost host;
  if (auto cache = paths::cache_dir()) host.app_cache_dir = *cache / "app.framewell";
  if (auto data = paths::data_dir()) host.app_data_dir = *data / "app.framewell";
  host.executable_dir = executable_folder();
  if (host.executable_dir) host.resource_dir = *host.executable_dir / "resources";
  return host;
}

std::expected<path, std::string> resolve_recording_audio_source(const std::string& input) {
  const path source(input);
  if (!exists_following_links(source)) {
    return std::unexpected(fmt::format("Audio source does not exist: {}", shown(source)));
  }
  if (has_wav_extension(source)) return source;
  const std::string name = source.filename().native();
  // The comparison is exact, upper and lower case included. If no track lies beside the video, the
  // video itself is decoded below.
  if ((name == "recording.mp4" || name == "screen.mp4" || name == "video.mp4") && source.has_parent_path()) {
    if (auto audio = recording_folder_audio(source.parent_path())) return *audio;
  }
  return decode_voice_source(source);
}

std::optional<path> find_in_search_path(std::string_view name) {
  const char* search = std::getenv("PATH");
  if (!search) return std::nullopt;
  std::string_view rest(search);
  for (;;) {
    const auto colon = rest.find(':');
    // Without a further colon the count is npos, and substr then takes all that is left.
    std::string_view entry = rest.substr(0, colon);
    // An empty entry, as in "a::b", stands for the current folder by the usual PATH convention.
    path candidate = entry.empty() ? path(".") / path(name) : path(entry) / path(name);
    if (exists_following_links(candidate)) return candidate;
    // Tested after the lookup, so the last entry, or the only one, is tried as well.
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

std::optional<path> find_deepfilter_binary(const VoiceCleanupHost& host) {
  if (const char* configured = std::getenv("FRAMEWELL_DEEPFILTER_BIN")) {
    // A variable that names a missing file is passed over, and the search goes on as if it were
    // unset.
    if (is_valid_utf8(configured) && *configured != '\0' && exists_following_links(configured)) {
      return path(configured);
    }
  }
  std::vector<path> candidates;
  if (host.executable_dir) {
    candidates.push_back(*host.executable_dir / "deep-filter");
    candidates.push_back(*host.executable_dir / "deepFilter");
  }
  if (host.resource_dir) {
    for (const char* name : {"bin/deep-filter", "bin/deepFilter", "deep-filter", "deepFilter"}) {
      candidates.push_back(*host.resource_dir / name);
    }
  }
  for (const path& candidate : candidates) {
    if (exists_following_links(candidate)) return candidate;
  }
  // The whole PATH is searched for the first spelling before the second is tried, so "deep-filter"
  // in a late folder wins over "deepFilter" in an early one.
  if (auto found = find_in_search_path("deep-filter")) return found;
  return find_in_search_path("deepFilter");
}

std::expected<path, std::string> deepfilter_cache_root(const VoiceCleanupHost& host) {
  if (!host.app_cache_dir) return std::unexpected(std::string("resolve app cache dir: No cache directory available"));
  return *host.app_cache_dir / "audio" / "deepfilternet" / "v1";
}

void evict_stale_run_folders(const path& root, fs::file_time_type now, const path& own) {
  std::error_code ec;
  fs::directory_iterator kinds(root, ec);
  if (ec) return;
  for (; kinds != fs::directory_iterator(); kinds.increment(ec)) {
    if (ec) break;
    const path kind = kinds->path();
    if (!kinds->is_directory(ec)) continue;
    // Each kind folder has its own error code, so one that cannot be listed does not stop the
    // others from being cleaned.
    std::error_code list_ec;
    for (fs::directory_iterator runs(kind, list_ec); !list_ec && runs != fs::directory_iterator();
         runs.increment(list_ec)) {
      const path run = runs->path();
      std::error_code type_ec;
      if (!runs->is_directory(type_ec)) continue;
      // A folder's own time changes when entries come or go, not when a finished result is read
      // again. The stamp records such uses; the folder's time serves only where no stamp exists.
      auto last_use = modified(run / ".last-used");
      if (!last_use) last_use = modified(run);
      if (!last_use || *last_use > now) continue;
      // Strictly older: an age of exactly 120 s stays, 121 s goes.
      if (now - *last_use <= kRunFolderMaxAge) continue;
      RunFolderLease::remove_unless_leased(run, own);
    }
    remove_if_empty(kind);
  }
  remove_if_empty(root);
}

// Eviction has to come before the creation. The other way round, a stale folder of the same key
// could be removed just after it was found to exist, and the returned path would lead nowhere.
std::expected<path, std::string> deepfilter_run_dir(const VoiceCleanupHost& host, std::string_view kind,
                                                    std::string_view key) {
  std::error_code ec;
  if (host.app_data_dir) {
    const path audio = *host.app_data_dir / "cache" / "audio";
    if (exists_following_links(audio / "deepfilternet" / "v1")) fs::remove_all(audio / "deepfilternet" / "v1", ec);
    // Inner folder first, since the outer one can be empty only after the inner one is gone.
    remove_if_empty(audio / "deepfilternet");
    remove_if_empty(audio);
  }
  if (auto root = deepfilter_cache_root(host); root && fs::is_directory(*root, ec)) {
    // The caller's own folder is leased by the caller itself; a stale one is evicted like the rest.
    evict_stale_run_folders(*root, fs::file_time_type::clock::now(), *root / path(kind) / path(key));
  }
  auto root = deepfilter_cache_root(host);
  if (!root) return std::unexpected(root.error());
  const path run = *root / path(kind) / path(key);
  fs::create_directories(run, ec);
  if (ec) return std::unexpected(fmt::format("create DeepFilterNet cache {}: {}", shown(run), ec.message()));
  return run;
}

// --- Leases -----------------------------------------------------------------------------------------

struct RunFolderLease::Slot {
  std::mutex run;   // held by the one lease that works in the folder
  int holders = 0;  // leases made, waiting or working; guarded by the registry's mutex
};

namespace {

// Process-wide: the run folders in use. Created on first use; lives until the process ends.
struct LeaseRegistry {
  std::mutex mutex;  // guards slots and every Slot::holders
  // Keyed by the normalised path, so different spellings of a folder meet in one slot. An entry
  // exists as long as a lease holds the folder or waits for it.
  std::map<path, std::shared_ptr<RunFolderLease::Slot>> slots;
};

LeaseRegistry& lease_registry() {
  // Never deleted, so that a lease released while the process shuts down still finds a valid
  // mutex.
  static LeaseRegistry* registry = new LeaseRegistry();
  return *registry;
}

}  // namespace

// Counts itself in under the registry's mutex, then waits for the folder outside it; waiting
// inside would stall all other leases and evictions. A thread must not lease a folder it already
// holds, because std::mutex is not recursive.
RunFolderLease::RunFolderLease(const path& run_folder) : folder_(run_folder.lexically_normal()) {
  {
    LeaseRegistry& registry = lease_registry();
    std::lock_guard lock(registry.mutex);
    auto& slot = registry.slots[folder_];
    if (!slot) slot = std::make_shared<Slot>();
    ++slot->holders;
    slot_ = slot;
  }
  slot_->run.lock();
}

RunFolderLease::~RunFolderLease() {
  // The folder is handed on before the count drops. A waiting lease has already been counted, so
  // the slot stays registered: with two leases the first release goes from 2 to 1, and only the
  // second erases the entry.
  slot_->run.unlock();
  LeaseRegistry& registry = lease_registry();
  std::lock_guard lock(registry.mutex);
  if (--slot_->holders == 0) registry.slots.erase(folder_);
}

// True for a waiting lease as well. The answer can be outdated as soon as the mutex is released,
// so it is no basis for a removal; remove_unless_leased exists for that.
bool RunFolderLease::in_use(const path& run_folder) {
  LeaseRegistry& registry = lease_registry();
  std::lock_guard lock(registry.mutex);
  return registry.slots.contains(run_folder.lexically_normal());
}

void RunFolderLease::remove_unless_leased(const path& run_folder, const path& own) {
  LeaseRegistry& registry = lease_registry();
  // Held across the check and the removal, so that no lease of the folder begins in between.
  std::lock_guard lock(registry.mutex);
  const path folder = run_folder.lexically_normal();
  // The caller's own folder is registered by its own lease, which must not protect it from
  // removal.
  if (folder != own.lexically_normal() && registry.slots.contains(folder)) return;
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// --- Files ------------------------------------------------------------------------------------------

void touch_last_used(const path& run_folder) {
  const path stamp = run_folder / ".last-used";
  // Creates the stamp on first use. The run folder must exist already; otherwise the open fails
  // and nothing is recorded.
  int fd = ::open(stamp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::futimens(fd, nullptr);  // truncating an empty file may leave its time alone
    ::close(fd);
  }
}

std::expected<void, std::string> copy_cleanup_output(const path& from, const path& to) {
  // Source and target are the same file, so there is nothing to copy and its contents already
  // count as the result.
  if (from == to) return {};
  std::error_code ec;
  if (to.has_parent_path()) {
    fs::create_directories(to.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
  }
  // Through a temporary sibling: a copy cut short never stands at `to` (where it would count as a
  // cached result).
  const path temporary = temporary_sibling(to);
  fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, ec);
  // Renaming replaces an existing target in one step: a reader sees the old file or the complete
  // new one.
  if (!ec) fs::rename(temporary, to, ec);
  if (ec) {
    // The clean-up gets its own error code, so the cause reported below is that of the copy or
    // rename.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return std::unexpected(ec.message());
  }
  return {};
}

void remove_legacy_cleanup_caches(const path& source) {
  if (!source.has_parent_path()) return;
  const path folder = source.parent_path();
  const path audio = folder / ".cache" / "v1" / "audio";
  std::error_code ec;
  // Only the two clean-up folders are deleted with their contents. The folders above them go from
  // the inside out and only if empty, so other caches beside the source survive.
  if (exists_following_links(audio / "deepfilternet")) fs::remove_all(audio / "deepfilternet", ec);
  if (exists_following_links(audio / "deepfilternet-preview")) fs::remove_all(audio / "deepfilternet-preview", ec);
  remove_if_empty(audio);
  remove_if_empty(folder / ".cache" / "v1");
  remove_if_empty(folder / ".cache");
}

std::string output_dir_error(const path& folder, const std::string& error) {
  return fmt::format("create DeepFilterNet output dir {}: {}", shown(folder), error);
}
std::string copy_cleanup_error(const path& from, const path& to, const std::string& error) {
  return fmt::format("copy cleanup {} -> {}: {}", shown(from), shown(to), error);
}
std::string copy_cached_cleanup_error(const path& from, const path& to, const std::string& error) {
  return fmt::format("copy cached cleanup {} -> {}: {}", shown(from), shown(to), error);
}

}  // namespace fw::audio
