/*
 * Turns each voice command into a task: the handler reads the arguments on the calling thread, and
 * the task does the blocking work and sends the answer. Preview and enhancement share one path:
 * they resolve the source, the program and the settings, hash them with the source's identity into
 * a run folder key, and lease that folder. They then reuse the finished WAV found there or run the
 * program, and open the output's folder to the asset protocol. Failures travel as std::expected
 * texts up to the responder. The asset-access step is process-wide state behind a mutex, copied
 * into a host for each clean-up task.
 */
#include "audio/voice_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "audio/voice_decode.h"
#include "audio/voice_digest.h"
#include "common/keyed_work_queue.h"

namespace fw::audio {

namespace fs = std::filesystem;
using fw::shell::Answer;
using fw::shell::Call;
using fw::shell::Reply;
using fw::shell::Responder;

namespace {

constexpr std::string_view kSidecarNotFound =
    "DeepFilterNet sidecar not found. Rebuild the app with the bundled deep-filter binary, or set "
    "FRAMEWELL_DEEPFILTER_BIN for development.";

// Process-wide: the shell's asset-scope step. Created on first use.
struct AssetAccessHook {
  std::mutex mutex;
  std::function<std::expected<void, std::string>(const path&)> allow;
};
AssetAccessHook& asset_access_hook() {
  // Never deleted, so a worker still running while the process exits cannot meet a destroyed
  // mutex.
  static AssetAccessHook* hook = new AssetAccessHook();
  return *hook;
}

VoiceCleanupHost command_host() {
  VoiceCleanupHost host = VoiceCleanupHost::from_environment();
  AssetAccessHook& hook = asset_access_hook();
  std::lock_guard lock(hook.mutex);
  // Takes a copy under the lock, so the step itself later runs without it and may take its time. A
  // host built earlier keeps the step it copied even if another is set afterwards.
  host.allow_folder = hook.allow;
  return host;
}

std::expected<SourceIdentity, std::string> source_identity(const path& source) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) {
    return std::unexpected(
        fmt::format("read metadata {}: {} (os error {})", shown(source), std::strerror(errno), errno));
  }
  // A negative time would wrap to a huge unsigned number, so anything before the epoch becomes 0.
  // Only metadata is read, never the audio itself.
  return SourceIdentity{static_cast<std::uint64_t>(st.st_size),
                        st.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(st.st_mtim.tv_sec) : 0};
}

bool path_exists(const path& p) {
  // Passing an error_code keeps this from throwing when the status cannot be read.
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

// Removes and recreates the program's output folder; the creation's cause on failure.
std::expected<void, std::string> reset_raw_folder(const path& raw) {
  std::error_code ec;
  if (path_exists(raw)) fs::remove_all(raw, ec);
  // The removal's error is dropped, and create_directories accepts a folder that already exists,
  // so the call fails only when the folder cannot be created.
  ec.clear();
  fs::create_directories(raw, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

// Process-wide: the workers of the noise-suppression runs, apart from the shared pools so that a
// slow program never holds a thread that pages and the asset protocol wait for. Lives to the end of
// the process.
KeyedWorkQueue& voice_cleanup_queue() {
  static KeyedWorkQueue* queue = new KeyedWorkQueue("voice-cleanup", kVoiceCleanupWorkers);
  return *queue;
}

// `work`'s answer through `responder`; a throw answers "join: <cause>". Runs on the calling thread.
template <class Work>
void answer_with(Responder& responder, Work& work) {
  Answer answer;
  try {
    answer = work();
  } catch (const std::exception& error) {
    answer = std::unexpected(std::string("join: ") + error.what());
  } catch (...) {
    answer = std::unexpected(std::string("join: unknown failure"));
  }
  // Stands outside the try block, so a throw from respond() itself cannot lead to a second answer
  // for the same call.
  responder.respond(std::move(answer));
}

// Runs `work` on `run(task)` and answers from there.
template <class Work, class Runner>
void answer_from(Responder responder, Work work, Runner run) {
  // Holding the responder through a shared pointer lets the task be copied even where a Responder
  // cannot be. The runner is called before this function returns; only the task it is handed may
  // run later and elsewhere.
  auto shared = std::make_shared<Responder>(std::move(responder));
  run([shared, work = std::move(work)]() mutable { answer_with(*shared, work); });
}

// What makes two clean-up calls identical: the kind, the input, the preset, the resolved settings
// and the window or clip.
std::string voice_call_key(std::string_view kind, const VoiceCleanupRequest& request,
                           std::optional<double> first, std::optional<double> second) {
  // The resolved settings go into the key, so two calls with the same preset whose post filter and
  // custom settings resolve to the same fingerprint count as identical.
  const DeepFilterRunSettings settings = resolve_deepfilter_settings(request.preset, request.post_filter, request.settings);
  // fmt writes a double in the shortest form that reads back the same, so different times never
  // share a text. A missing value becomes "none", which keeps it apart from 0: a whole-file
  // enhancement ends in "none", "none".
  auto number = [](std::optional<double> v) { return v ? fmt::format("{}", *v) : std::string("none"); };
  return fmt::format("{}\n{}\n{}\n{}\n{}\n{}", kind, request.input_path, request.preset,
                     voice_cleanup_fingerprint(settings), number(first), number(second));
}

// Called in the handler before any task exists, so an exception from here leaves the handler
// instead of becoming a "join:" answer in answer_with().
VoiceCleanupRequest read_request(const Call& call) {
  VoiceCleanupRequest request;
  request.input_path = call.args.get<std::string>("inputPath");
  request.preset = call.args.get<std::string>("preset");
  request.post_filter = call.args.get<bool>("postFilter");
  request.settings = call.args.get_optional<DeepFilterVoiceCustomSettings>("settings");
  return request;
}

}  // namespace

void set_voice_cleanup_asset_access(std::function<std::expected<void, std::string>(const path& folder)> allow) {
  AssetAccessHook& hook = asset_access_hook();
  std::lock_guard lock(hook.mutex);
  hook.allow = std::move(allow);
}

// The finite checks come first because std::clamp would let NaN through. The start is cut at 0
// without shortening the window, so near the beginning it is no longer centred: centre 1 and
// duration 20 give duration 12 and start 0, while centre 20 and duration 15 give duration 12 and
// start 14.
PreviewWindow preview_window(double center_seconds, double duration_seconds) {
  PreviewWindow window;
  window.duration = std::isfinite(duration_seconds) ? std::clamp(duration_seconds, 2.0, 12.0) : 8.0;
  const double center = std::isfinite(center_seconds) ? std::fmax(center_seconds, 0.0) : 0.0;
  window.start = std::fmax(center - window.duration / 2, 0.0);
  return window;
}

// Without a finite duration above 0 there is no clip, and the caller processes the whole file even
// if a start was given. A bad or negative start becomes 0 and leaves the duration alone: start -3
// with duration 5 gives 0 and 5. Unlike the preview window, the duration has no upper limit.
std::optional<CleanupClip> cleanup_clip(std::optional<double> start_seconds, std::optional<double> duration_seconds) {
  if (!duration_seconds || !std::isfinite(*duration_seconds) || !(*duration_seconds > 0)) return std::nullopt;
  CleanupClip clip;
  clip.duration = *duration_seconds;
  clip.start = start_seconds && std::isfinite(*start_seconds) ? std::fmax(*start_seconds, 0.0) : 0.0;
  return clip;
}

// The order of the fields is part of the cache key: changing it, or what goes in, makes every
// earlier run folder unreachable by new calls. A missing window adds no bytes. A preview and a
// clip with equal times hash alike, and only their separate "preview" and "full" folders keep them
// apart.
std::string voice_cleanup_digest(const std::string& source_text, SourceIdentity identity, std::string_view preset,
                                 const DeepFilterRunSettings& settings, std::optional<std::pair<double, double>> window) {
  std::string bytes = path_display(source_text);
  append_le(bytes, identity.size, 8);
  append_le(bytes, identity.mtime_s, 8);
  bytes.append(preset);
  bytes += voice_cleanup_fingerprint(settings);
  if (window) {
    append_f64_le(bytes, window->first);
    append_f64_le(bytes, window->second);
  }
  return sha256_hex(bytes);
}

path cleaned_output_path(const path& source, std::string_view key) {
  std::string stem = "audio";
  if (auto s = stem_text(source); s && is_valid_utf8(*s)) stem = *s;
  // A bare file name has an empty parent, so "." stands in for the current folder.
  const path folder = source.has_parent_path() ? source.parent_path() : path(".");
  // For talk.mov and a key starting 0123456789abcdef this gives talk-cleaned-01234567.wav. As the
  // key covers the settings and the clip, differently cleaned versions get their own names beside
  // the source.
  return folder / fmt::format("{}-cleaned-{}.wav", stem, key.substr(0, 8));
}

std::expected<void, std::string> allow_asset_access_for_parent(const VoiceCleanupHost& host, const path& p) {
  std::error_code ec;
  path folder = p;
  // A path that does not exist is not a folder either, so its parent is the one opened.
  if (!fs::is_directory(p, ec)) {
    if (!p.has_parent_path()) return std::unexpected(fmt::format("No parent directory for {}", shown(p)));
    folder = p.parent_path();
  }
  // With no step set this counts as success, so the commands still answer. The missing-parent
  // error above comes first either way.
  if (!host.allow_folder) return {};
  return host.allow_folder(folder);
}

std::expected<json::OrderedValue, std::string> preview_voice_cleanup_core(const VoiceCleanupHost& host,
                                                                          const VoiceCleanupRequest& request,
                                                                          double center_seconds,
                                                                          double duration_seconds) {
  auto source = resolve_recording_audio_source(request.input_path);
  if (!source) return std::unexpected(source.error());
  auto program = find_deepfilter_binary(host);
  if (!program) return std::unexpected(std::string(kSidecarNotFound));
  auto identity = source_identity(*source);
  if (!identity) return std::unexpected(identity.error());
  const PreviewWindow window = preview_window(center_seconds, duration_seconds);
  const DeepFilterRunSettings settings = resolve_deepfilter_settings(request.preset, request.post_filter, request.settings);
  // The adjusted window is hashed, not the raw arguments, so durations 12 and 15 around the same
  // centre share one run folder. Their queue keys differ, so both may run at once, and the lease
  // below is what keeps them apart.
  const std::string key = voice_cleanup_digest(source->native(), *identity, request.preset, settings,
                                               std::pair{window.start, window.duration})
                              .substr(0, 16);
  auto root = deepfilter_cache_root(host);
  if (!root) return std::unexpected(root.error());
  RunFolderLease lease(*root / "preview" / key);  // kept from eviction; identical calls wait here
  auto run = deepfilter_run_dir(host, "preview", key);
  if (!run) return std::unexpected(run.error());
  const path slice = *run / "source.wav";
  const path result = *run / "enhanced-preview.wav";
  // Looked up only once the lease is held: a call that waited for an identical one then finds its
  // result and skips the run. The file's presence is the whole cache test, so nothing may leave a
  // partial file under this name.
  const bool cache_hit = path_exists(result);
  if (!cache_hit) {
    // Marks the folder as used before the long run too, not only after it succeeds.
    touch_last_used(*run);
    if (auto cut = cut_preview_slice(*source, slice, window.start, window.duration); !cut) {
      return std::unexpected(cut.error());
    }
    const path raw = *run / "raw";
    // Starts from an emptied folder so that output from an earlier failed run is not taken for
    // this one's.
    if (auto made = reset_raw_folder(raw); !made) {
      return std::unexpected(fmt::format("create DeepFilterNet preview output dir {}: {}", shown(raw), made.error()));
    }
    if (auto ran = run_deepfilter(*program, slice, raw, result, settings); !ran) return std::unexpected(ran.error());
  }
  touch_last_used(*run);
  // An error here leaves the finished preview in place, so a repeated call is a cache hit and only
  // retries the steps from here on.
  if (auto allowed = allow_asset_access_for_parent(host, result); !allowed) return std::unexpected(allowed.error());
  remove_legacy_cleanup_caches(*source);
  json::OrderedValue answer = json::OrderedValue::object();
  answer["outputPath"] = shown(result);
  answer["sourcePath"] = shown(*source);
  answer["cacheHit"] = cache_hit;
  answer["binaryPath"] = shown(*program);
  // Reports the window after clamping, which may differ from the request, so the caller can line
  // the slice up with the source.
  answer["sourceStartSeconds"] = window.start;
  answer["durationSeconds"] = window.duration;
  return answer;
}

std::expected<json::OrderedValue, std::string> enhance_voice_core(const VoiceCleanupHost& host,
                                                                  const VoiceCleanupRequest& request,
                                                                  std::optional<double> clip_start,
                                                                  std::optional<double> clip_duration) {
  auto source = resolve_recording_audio_source(request.input_path);
  if (!source) return std::unexpected(source.error());
  // Checked ahead of source_identity() so that a missing file gets this message rather than the
  // metadata error.
  if (!path_exists(*source)) return std::unexpected(fmt::format("Audio source does not exist: {}", shown(*source)));
  auto program = find_deepfilter_binary(host);
  if (!program) return std::unexpected(std::string(kSidecarNotFound));
  auto identity = source_identity(*source);
  if (!identity) return std::unexpected(identity.error());
  const DeepFilterRunSettings settings = resolve_deepfilter_settings(request.preset, request.post_filter, request.settings);
  const std::optional<CleanupClip> clip = cleanup_clip(clip_start, clip_duration);
  std::optional<std::pair<double, double>> window;
  // An unset window marks a whole-file run, both in the digest and in the choice of input further
  // down.
  if (clip) window = std::pair{clip->start, clip->duration};
  const std::string digest = voice_cleanup_digest(source->native(), *identity, request.preset, settings, window);
  const std::string key = digest.substr(0, 16);
  auto root = deepfilter_cache_root(host);
  if (!root) return std::unexpected(root.error());
  // Held until the function returns, so it covers the copy to the target as well as the run.
  RunFolderLease lease(*root / "full" / key);
  auto run = deepfilter_run_dir(host, "full", key);
  if (!run) return std::unexpected(run.error());
  const path result = *run / "enhanced.wav";
  const path target = cleaned_output_path(*source, key);
  const bool cache_hit = path_exists(result);
  // A hit still copies, because the target lies beside the source, outside the cache, and may have
  // been removed since. The copy brings it back without another run.
  if (cache_hit) {
    touch_last_used(*run);
    if (auto copied = copy_cleanup_output(result, target); !copied) {
      return std::unexpected(copy_cached_cleanup_error(result, target, copied.error()));
    }
  } else {
    touch_last_used(*run);
    const path raw = *run / "raw";
    if (auto made = reset_raw_folder(raw); !made) return std::unexpected(output_dir_error(raw, made.error()));
    path input = *source;
    // run_deepfilter() takes a file and no time range, so a clip is first cut into a file of its
    // own; a whole-file run passes the source directly.
    if (clip) {
      input = *run / "source.wav";
      if (auto cut = cut_preview_slice(*source, input, clip->start, clip->duration); !cut) {
        return std::unexpected(cut.error());
      }
    }
    if (auto ran = run_deepfilter(*program, input, raw, result, settings); !ran) return std::unexpected(ran.error());
    touch_last_used(*run);
    // The cached result stays where it is when this copy fails, so the next identical call takes
    // the hit branch and repeats only the copy.
    if (auto copied = copy_cleanup_output(result, target); !copied) {
      return std::unexpected(copy_cleanup_error(result, target, copied.error()));
    }
  }
  // Opens the folder that holds the target, which is the source's own folder; the preview opens
  // its run folder instead.
  if (auto allowed = allow_asset_access_for_parent(host, target); !allowed) return std::unexpected(allowed.error());
  remove_legacy_cleanup_caches(*source);
  json::OrderedValue answer = json::OrderedValue::object();
  answer["outputPath"] = shown(target);
  answer["sourcePath"] = shown(*source);
  answer["cacheHit"] = cache_hit;
  answer["binaryPath"] = shown(*program);
  return answer;
}

void register_voice_commands(fw::shell::Router& router) {
  router.register_record<DeepFilterVoiceCustomSettings>("DeepFilterVoiceCustomSettings",
                                                        &DeepFilterVoiceCustomSettings::read_json);
  (void)router.register_responding_handler("decode_audio_for_render", [](Call call, Responder responder) {
    std::string source = call.args.get<std::string>("sourcePath");
    // Only the runner uses this pointer, and answer_from() calls the runner before the handler
    // returns, so the task itself does not hold on to the runtime.
    auto* runtime = call.runtime;
    answer_from(
        std::move(responder),
        [source = std::move(source)]() -> Answer {
          auto bytes = decode_audio_for_render_bytes(source);
          if (!bytes) return std::unexpected(bytes.error());
          return Reply(std::move(*bytes));
        },
        [runtime](fw::shell::Task task) { runtime->spawn_blocking(std::move(task)); });
  });
  (void)router.register_responding_handler(
      "preview_voice_cleanup_with_deepfilter", [](Call call, Responder responder) {
        VoiceCleanupRequest request = read_request(call);
        const double center = call.args.get<double>("centerTimeSeconds");
        const double duration = call.args.get<double>("durationSeconds");
        // Must be built before the lambda below moves the request away.
        std::string key = voice_call_key("preview", request, center, duration);
        answer_from(
            std::move(responder),
            [request = std::move(request), center, duration]() -> Answer {
              // The host is built when the task starts, not when it is queued, so it sees the
              // environment and the asset step of that moment.
              auto answer = preview_voice_cleanup_core(command_host(), request, center, duration);
              if (!answer) return std::unexpected(answer.error());
              return Reply(std::move(*answer));
            },
            [key = std::move(key)](fw::shell::Task task) mutable {
              // Moving the key out makes this runner good for a single call, which is all
              // answer_from() makes.
              voice_cleanup_queue().submit(std::move(key), std::move(task));
            });
      });
  (void)router.register_responding_handler("enhance_voice_with_deepfilter", [](Call call, Responder responder) {
    VoiceCleanupRequest request = read_request(call);
    auto start = call.args.get_optional<double>("clipStartSeconds");
    auto duration = call.args.get_optional<double>("clipDurationSeconds");
    // Uses the raw clip arguments, before cleanup_clip() adjusts them. Calls that differ only
    // there, such as starts -1 and 0, are queued separately but meet at the same run folder lease.
    std::string key = voice_call_key("full", request, start, duration);
    answer_from(
        std::move(responder),
        [request = std::move(request), start, duration]() -> Answer {
          auto answer = enhance_voice_core(command_host(), request, start, duration);
          if (!answer) return std::unexpected(answer.error());
          return Reply(std::move(*answer));
        },
        [key = std::move(key)](fw::shell::Task task) mutable {
          voice_cleanup_queue().submit(std::move(key), std::move(task));
        });
  });
  // Listed as synchronous, but its folder scans and removals run as a task, never on the main thread.
  (void)router.register_responding_handler("prune_voice_cleanup_outputs", [](Call call, Responder responder) {
    std::string source = call.args.get<std::string>("sourcePath");
    auto keep = call.args.get<std::vector<std::string>>("keepPaths");
    auto* runtime = call.runtime;
    answer_from(
        std::move(responder),
        [source = std::move(source), keep = std::move(keep)]() -> Answer {
          auto answer = prune_voice_cleanup_outputs(source, keep);
          if (!answer) return std::unexpected(answer.error());
          return Reply(std::move(*answer));
        },
        [runtime](fw::shell::Task task) { runtime->spawn(std::move(task)); });
  });
}

}  // namespace fw::audio
