/*
 * Adds audio to a finished video file by muxing into a side file and swapping that in by renames,
 * so the video stays in place until the mux has reported success. One route muxes the session's
 * finalized WAV, the other mixes separate source files. Each has a first step that checks the
 * session and a second that holds a lock for the video's path and goes through the shared swap.
 * The mux and rename functions come from a process-wide slot that can be replaced. After a
 * completed swap the session's render audio output is discarded.
 */
#include "export/render_audio_mux.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "av_audio_mux.h"
#include "common/console_lines.h"
#include "export/render_audio_output.h"
#include "export/render_session.h"

namespace fw::exports {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMuxErrorBytes = 512;
constexpr double kWholeFileSeconds = 1'000'000'000.0;

struct OpsSlot {
  std::mutex mutex;
  MuxFileOps ops = native_mux_file_ops();  // guarded by mutex
};

OpsSlot& ops_slot() {
  // Not freed, so a thread still muxing at process exit does not meet a destroyed mutex.
  static auto* shared = new OpsSlot();  // lives for the whole process
  return *shared;
}

// Answers a copy, so a long mux does not hold the slot's mutex; a replacement takes effect from
// the next mux on.
MuxFileOps file_ops() {
  std::lock_guard lock(ops_slot().mutex);
  return ops_slot().ops;
}

// One mutex per video path while anyone holds it.
class VideoLocks {
 public:
  std::shared_ptr<std::mutex> for_path(const std::string& video) {
    std::error_code ignored;
    // Spellings of one path must share a lock: /out/./a.mp4 and /out/x/../a.mp4 both become
    // /out/a.mp4. This works on the text alone and does not resolve symbolic links.
    std::string key = fs::absolute(video, ignored).lexically_normal().string();
    // An error in making the path absolute leaves an empty key; the text as given then serves
    // instead, so unrelated videos do not share one lock.
    if (key.empty()) key = video;
    std::lock_guard lock(mutex_);
    std::shared_ptr<std::mutex>& held = held_[key];
    if (!held) held = std::make_shared<std::mutex>();
    for (auto it = held_.begin(); it != held_.end();) {  // forget locks nobody holds
      // A count of 1 means only the map holds the lock, and with mutex_ held nobody can fetch it
      // meanwhile. The requested key is spared because `held` refers to that entry, whose count
      // may still be 1.
      it = it->second.use_count() == 1 && it->first != key ? held_.erase(it) : std::next(it);
    }
    return held;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<std::mutex>> held_;
};

VideoLocks& video_locks() {
  static auto* shared = new VideoLocks();
  return *shared;
}

// For clean-up, where neither a missing file nor a failed removal should change the outcome.
void remove_quietly(const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

bool exists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

// Used through fmt::runtime, so the placeholders are not checked at compile time: `failed` gets
// one argument, the other two get three each.
struct MuxTexts {
  const char* failed;   // "AVFoundation audio mux failed: {}"
  const char* backup;   // "backup WebCodecs video before audio mux {} -> {}: {}"
  const char* replace;  // "replace WebCodecs video with audio mux {} -> {}: {}"
};

// Steps common to both mixes: clear the side files, mux into the temporary output, move the video to
// its backup, the output over the video (putting the video back on failure), delete the backup.
std::expected<void, std::string> mux_and_replace(const std::string& video,
                                                 const std::vector<WebCodecsAudioSourceMuxInput>& sources,
                                                 const MuxTexts& texts) {
  const MuxFileOps ops = file_ops();
  const std::string temporary = export_side_path(video, "audio-mux.mp4");
  const std::string backup = export_side_path(video, "video-only.mp4");
  remove_quietly(temporary);
  remove_quietly(backup);
  if (auto muxed = ops.mux(video, sources, temporary); !muxed) {
    // The video has not been moved yet, so dropping the partial output is all the undoing needed.
    remove_quietly(temporary);
    return std::unexpected(fmt::format(fmt::runtime(texts.failed), muxed.error()));
  }
  if (auto moved = ops.rename(video, backup); !moved)
    return std::unexpected(fmt::format(fmt::runtime(texts.backup), video, backup, moved.error()));
  // Between the two renames nothing stands at the video path, so a failed second one moves the
  // backup back at once. The result of that move is ignored, and the caller gets the error of the
  // replacement.
  if (auto replaced = ops.rename(temporary, video); !replaced) {
    (void)ops.rename(backup, video);
    return std::unexpected(fmt::format(fmt::runtime(texts.replace), temporary, video, replaced.error()));
  }
  remove_quietly(backup);
  return {};
}

}  // namespace

MuxFileOps native_mux_file_ops() {
  MuxFileOps ops;
  ops.mux = av_mux_audio;
  // The error_code overload turns a failed rename into a returned text instead of an exception,
  // which the swap relies on to put the video back.
  ops.rename = [](const std::string& from, const std::string& to) -> std::expected<void, std::string> {
    std::error_code error;
    fs::rename(from, to, error);
    if (error) return std::unexpected(error.message());
    return {};
  };
  return ops;
}

void set_mux_file_ops(MuxFileOps ops) {
  std::lock_guard lock(ops_slot().mutex);
  ops_slot().ops = std::move(ops);
}

std::expected<void, std::string> av_mux_audio(const std::string& video,
                                              const std::vector<WebCodecsAudioSourceMuxInput>& sources,
                                              const std::string& output) {
  // A C string ends at its first NUL, so the native side would see a shorter, different path.
  const auto has_nul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
  if (has_nul(video) || has_nul(output)) return std::unexpected(std::string("path contains an interior NUL byte"));
  std::vector<MuxAudioInput> inputs;
  inputs.reserve(sources.size());
  for (const auto& source : sources) {
    if (has_nul(source.audio_path)) return std::unexpected(std::string("path contains an interior NUL byte"));
    // Borrows the path's characters, so `sources` must stay unchanged until the native call
    // returns.
    inputs.push_back({source.audio_path.c_str(), source.output_start_seconds, source.source_start_seconds,
                      source.duration_seconds, source.volume});
  }
  char error[kMuxErrorBytes] = {};
  const int status = av_mux_audio_into_video(video.c_str(), inputs.data(), static_cast<std::int32_t>(inputs.size()),
                                             output.c_str(), error, static_cast<std::int32_t>(sizeof error));
  if (status == 0) return {};
  // The bound covers a message that fills all 512 bytes without a terminator. The text is then
  // trimmed, and a blank one gives way to a fixed message, so a failure always has a text.
  std::string text(error, ::strnlen(error, sizeof error));
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  return std::unexpected(text.empty() ? std::string("native mux failed") : text);
}

std::expected<std::optional<std::string>, std::string> prepare_render_audio_mux(std::uint64_t session,
                                                                               const std::string& video) {
  if (!is_current_render_session(session))
    return std::unexpected(std::string("WebCodecs render session is no longer active"));
  // Has to come before the mux, which skips a session whose output is not finalized.
  auto finalized = finalize_render_audio_output(session);
  if (!finalized) return std::unexpected(finalized.error());
  // Without a WAV there is nothing to mux: the output is discarded, and the empty optional tells
  // the caller to leave the video as it is.
  if (!finalized->wav_path) {
    discard_render_audio_output(true, session, true);
    return std::optional<std::string>();
  }
  return finalized->wav_path;
}

std::expected<void, std::string> mux_render_audio_into_video(std::uint64_t session, const std::string& video,
                                                             const std::string& wav) {
  // Declared before the guard, so the mutex is unlocked before this reference goes. Holding it
  // also keeps for_path from dropping the entry and giving a second caller a different mutex.
  const auto lock_of_video = video_locks().for_path(video);
  std::lock_guard serial(*lock_of_video);
  // A mux of the same output that ran first has muxed this WAV already and discarded the output.
  const auto state = render_audio_state();
  // This state must be read with the lock held; read earlier, two calls for one WAV could both
  // find it pending. A skipped call counts as success.
  if (!state || state->session != session || !state->finalized || state->wav_path != wav) return {};
  if (!exists(video)) return std::unexpected("WebCodecs video output does not exist: " + video);
  static constexpr MuxTexts texts{"AVFoundation audio mux failed: {}",
                                  "backup WebCodecs video before audio mux {} -> {}: {}",
                                  "replace WebCodecs video with audio mux {} -> {}: {}"};
  // The single input starts at 0 with volume 1.0. Its nominal length, about 31 years, spares
  // measuring the WAV here.
  const std::vector<WebCodecsAudioSourceMuxInput> whole_wav{{wav, 0.0, 0.0, kWholeFileSeconds, 1.0}};
  // A failure returns before the WAV and the recorded state are cleared, so a later call can get
  // past the check above.
  if (auto done = mux_and_replace(video, whole_wav, texts); !done) return done;
  remove_quietly(wav);
  discard_render_audio_output(true, session, false);
  return {};
}

std::string mix_number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char text[400];
  // Fixed notation without a precision gives the shortest digits that read back as the same
  // double: 0.1 stays 0.1, and 1e21 becomes a 1 with 21 zeros. The longest such text, for tiny
  // negative values, is under 330 characters, so the buffer suffices.
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, written.ptr);
}

std::expected<void, std::string> check_source_audio_mix(std::uint64_t session, const std::string& video,
                                                        const std::vector<WebCodecsAudioSourceMuxInput>& sources,
                                                        double duration) {
  if (!is_current_render_session(session))
    return std::unexpected(std::string("WebCodecs render session is no longer active"));
  if (!std::isfinite(duration) || duration <= 0)
    return std::unexpected("Invalid WebCodecs audio mix duration: " + mix_number_text(duration));
  if (sources.empty()) return std::unexpected(std::string("WebCodecs source audio mix requires at least one source"));
  if (sources.size() > 16)
    return std::unexpected(fmt::format("WebCodecs source audio mix supports at most 16 inputs, got {}", sources.size()));
  // Printed before the files and the single sources are checked, so the line also appears for a
  // mix refused below.
  say(fmt::format("🎵 WebCodecs source audio fast path: {} input(s), {:.3f}s\n", sources.size(), duration));
  if (!exists(video)) return std::unexpected("WebCodecs video output does not exist: " + video);
  for (const auto& s : sources) {
    const auto text = mix_number_text;
    // Finiteness is tested separately here and below because NaN < 0 is false and would slip
    // through the range test.
    if (!std::isfinite(s.output_start_seconds) || s.output_start_seconds < 0)
      return std::unexpected("Invalid WebCodecs audio output start: " + text(s.output_start_seconds));
    // The end itself is outside: in a 10 s render a start of 9.999 passes and 10 is refused.
    if (!(s.output_start_seconds < duration))
      return std::unexpected(fmt::format("WebCodecs audio output start {} is outside render duration {}",
                                         text(s.output_start_seconds), text(duration)));
    if (!std::isfinite(s.source_start_seconds) || s.source_start_seconds < 0)
      return std::unexpected("Invalid WebCodecs audio source start: " + text(s.source_start_seconds));
    if (!std::isfinite(s.duration_seconds) || s.duration_seconds <= 0)
      return std::unexpected("Invalid WebCodecs audio source duration: " + text(s.duration_seconds));
    // Zero is accepted, and there is no upper limit, so a volume above 1 passes.
    if (!std::isfinite(s.volume) || s.volume < 0)
      return std::unexpected("Invalid WebCodecs audio source volume: " + text(s.volume));
    if (!exists(s.audio_path)) return std::unexpected("WebCodecs audio source does not exist: " + s.audio_path);
  }
  return {};
}

// Relies on check_source_audio_mix having passed, as nothing is validated again here. It shares
// the per-path lock with the WAV mux, so two swaps of one video do not use its side files at the
// same time.
std::expected<std::string, std::string> run_source_audio_mix(std::uint64_t session, const std::string& video,
                                                             const std::vector<WebCodecsAudioSourceMuxInput>& sources) {
  const auto lock_of_video = video_locks().for_path(video);
  std::lock_guard serial(*lock_of_video);
  static constexpr MuxTexts texts{"AVFoundation source audio mix failed: {}",
                                  "backup WebCodecs video before source audio mix {} -> {}: {}",
                                  "replace WebCodecs video with source audio mix {} -> {}: {}"};
  if (auto done = mux_and_replace(video, sources, texts); !done) return std::unexpected(done.error());
  // Reached only after the swap, so a failed mix keeps the session's render audio output.
  discard_render_audio_output(true, session, false);
  say(fmt::format("🎵 WebCodecs source audio fast path complete: {}\n", video));
  return video;
}

// Check and mix in one blocking call; the command handler calls the two halves itself to run only
// the second on the pool.
std::expected<std::string, std::string> mix_source_audio_into_video(
    std::uint64_t session, const std::string& video, const std::vector<WebCodecsAudioSourceMuxInput>& sources,
    double duration_seconds) {
  if (auto checked = check_source_audio_mix(session, video, sources, duration_seconds); !checked)
    return std::unexpected(checked.error());
  return run_source_audio_mix(session, video, sources);
}

}  // namespace fw::exports
