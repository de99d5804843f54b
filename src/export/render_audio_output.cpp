/*
 * Holds the render audio of a session as one process-wide WAV output, guarded by a single mutex.
 * Opening writes a header for zero bytes, each appended block is placed by its timestamp and
 * stored as 16-bit PCM, and finalising rewrites the header with the real size. The running count
 * of written values ties these together: it decides between silence and skipping, and gives the
 * final size. The calls go open, append, finalise, discard, and the session stored at opening
 * decides who may go on using the output.
 */
#include "export/render_audio_output.h"

#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "export/raw_audio_block.h"
#include "export/render_session.h"

namespace fw::exports {
namespace {

namespace fs = std::filesystem;

// While `file` is empty and `finalized` is false, appending samples is refused, but finalising can
// still reopen the WAV by its path.
struct RenderAudioOutput {
  std::string wav_path;
  std::uint64_t session = 0;
  std::uint64_t samples_written = 0;  // 16-bit values over all channels
  std::uint32_t sample_rate = 0;
  std::unique_ptr<AudioFile> file;  // none once finalised (or after a failed rewrite)
  std::uint16_t channels = 0;
  bool finalized = false;
};

struct OutputSlot {
  std::mutex mutex;
  std::optional<RenderAudioOutput> output;  // guarded by mutex
  AudioFileOpener opener = posix_audio_file_opener();  // set before use
};

// The slot is never destroyed, so threads still running while the process exits can lock it.
OutputSlot& slot() {
  static auto* shared = new OutputSlot();  // lives for the whole process
  return *shared;
}

// NaN and infinities become silence, as clamping would not remove a NaN and converting one to an
// integer is undefined. The scale is symmetric: 1.0 gives 32767, -1.0 gives -32767, and 0.25 gives
// 8191.75, rounded to 8192.
std::int16_t to_pcm16(float sample) {
  if (!std::isfinite(sample)) return 0;
  const double scaled = std::round(static_cast<double>(std::clamp(sample, -1.0f, 1.0f)) * 32767.0);
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

void remove_quietly(const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace

// Only the last extension is replaced: a.b.mp4 with "audio.wav" becomes a.b.audio.wav.
std::string export_side_path(const std::string& video_path, std::string_view suffix) {
  fs::path path(video_path);
  path.replace_extension("." + std::string(suffix));
  return path.string();
}

AudioFileOpener posix_audio_file_opener() {
  return [](const std::string& path, bool create) -> std::expected<std::unique_ptr<AudioFile>, std::string> {
    // Reopening must not truncate, because the samples are already in the file and only its header
    // is to be rewritten.
    const int fd = create ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)
                          : ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    return std::make_unique<PosixAudioFile>(fd);
  };
}

void set_render_audio_file_opener(AudioFileOpener opener) {
  std::lock_guard lock(slot().mutex);
  slot().opener = std::move(opener);
}

// The new output enters the slot only after its header is written, so a failed open leaves the
// slot's earlier output in place.
std::expected<void, std::string> open_render_audio_wav(std::uint64_t session, const std::string& video_path,
                                                       std::uint32_t sample_rate, std::uint32_t channels) {
  if (sample_rate == 0) return std::unexpected(std::string("WebCodecs audio sample rate must be greater than zero"));
  if (channels < 1 || channels > 8)
    return std::unexpected(fmt::format("WebCodecs audio channel count must be between 1 and 8, got {}", channels));
  if (!is_current_render_session(session))
    return std::unexpected(std::string("WebCodecs audio render session is no longer active"));
  const std::string wav = export_side_path(video_path, "audio.wav");
  const fs::path folder = fs::path(wav).parent_path();
  std::error_code error;
  // A bare file name has an empty parent and needs no directory.
  if (!folder.empty() && !fs::is_directory(folder, error)) {
    fs::create_directories(folder, error);
    if (error) return std::unexpected(fmt::format("create WebCodecs audio dir {}: {}", folder.string(), error.message()));
  }
  // The link itself is examined, not its target, so even a dangling symbolic link is found and
  // removed rather than written through.
  if (fs::symlink_status(wav, error).type() != fs::file_type::not_found) {
    if (!fs::remove(wav, error) && error)
      return std::unexpected(fmt::format("remove existing WebCodecs audio {}: {}", wav, error.message()));
  }
  AudioFileOpener opener;
  {
    // The opener is copied so that creating the file does not hold the mutex.
    std::lock_guard lock(slot().mutex);
    opener = slot().opener;
  }
  auto file = opener(wav, true);
  if (!file) return std::unexpected(fmt::format("create WebCodecs audio WAV {}: {}", wav, file.error()));
  if (auto header = render_audio_wav_writer(**file, sample_rate, channels, 0); !header) {
    file->reset();
    remove_quietly(wav);  // a file without a whole header is of no use to anyone
    return std::unexpected(header.error());
  }
  RenderAudioOutput output;
  output.wav_path = wav;
  output.session = session;
  output.sample_rate = sample_rate;
  output.file = std::move(*file);
  output.channels = static_cast<std::uint16_t>(channels);
  std::lock_guard lock(slot().mutex);
  slot().output = std::move(output);  // an earlier output's file closes here, its WAV stays
  return {};
}

std::expected<void, std::string> append_render_audio_block(std::span<const std::uint8_t> body) {
  auto parsed = read_raw_audio_block(body);
  if (!parsed) return std::unexpected(parsed.error());
  // Blocks stamped before zero are placed at the start.
  const std::uint64_t start_ms = parsed->timestamp_ms > 0 ? static_cast<std::uint64_t>(parsed->timestamp_ms) : 0;
  const std::vector<float>& floats = parsed->samples;
  const std::uint64_t block = floats.size();

  std::lock_guard lock(slot().mutex);
  if (!slot().output) return std::unexpected(std::string("No active WebCodecs audio output"));
  RenderAudioOutput& out = *slot().output;
  if (!is_current_render_session(out.session))
    return std::unexpected(std::string("WebCodecs audio render session is no longer active"));
  if (out.finalized) return std::unexpected(std::string("WebCodecs audio output is already finalized"));

  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // 128 bits keep the product from overflowing. Dividing before multiplying by the channels lands
  // on a whole frame: 5 ms at 44100 Hz is 220 frames, so 440 stereo values; the other order would
  // give 441 and swap the channels.
  const unsigned __int128 frames = static_cast<unsigned __int128>(start_ms) * out.sample_rate / 1000;
  const unsigned __int128 values = frames * out.channels;
  const std::uint64_t target = values > kMax ? kMax : static_cast<std::uint64_t>(values);
  // The part of a block that overlaps what is already written is dropped from its front. With 960
  // values written, a target of 480 and a block of 600, 480 are skipped and 120 kept; a block
  // wholly in the past keeps none.
  const std::uint64_t skip = out.samples_written > target ? std::min(out.samples_written - target, block) : 0;
  // Refused before anything is written: a WAV past its 32-bit size could never be finalised.
  const unsigned __int128 end = std::max<unsigned __int128>(out.samples_written,
                                                             static_cast<unsigned __int128>(target) + block);
  if (end * 2 > kMaxWavDataBytes) return std::unexpected(std::string("WebCodecs audio WAV exceeds 4GB"));

  if (target > out.samples_written) {
    if (!out.file) return std::unexpected(std::string("WebCodecs audio output is not writable"));
    const std::uint64_t gap = target - out.samples_written;
    if (gap >= (std::uint64_t{1} << 63)) return std::unexpected(std::string("Audio silence run is too large"));
    if (auto written = write_render_audio_silence(*out.file, static_cast<std::int64_t>(gap)); !written)
      return std::unexpected(written.error());
    // Counted at once, so that if the samples below fail to write, a retry does not add the
    // silence again.
    out.samples_written = target;
  }
  const std::uint64_t kept = block - skip;
  if (kept == 0) return {};
  if (!out.file) return std::unexpected(std::string("WebCodecs audio output is not writable"));
  std::vector<std::uint8_t> pcm(static_cast<std::size_t>(kept) * 2);
  for (std::size_t i = 0; i < kept; ++i) {
    // WAV samples are little-endian, so the low byte goes first whatever the machine's own order.
    const auto value = static_cast<std::uint16_t>(to_pcm16(floats[skip + i]));
    pcm[i * 2] = static_cast<std::uint8_t>(value);
    pcm[i * 2 + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  if (auto written = out.file->write_all(pcm); !written)
    return std::unexpected("write WebCodecs audio PCM: " + written.error());
  out.samples_written += kept;
  return {};
}

// Can be repeated: once finalised, further calls give the same answer without touching the file.
// No output and an output without samples both answer an empty result, not an error.
std::expected<FinalizedAudio, std::string> finalize_render_audio_output(std::uint64_t session) {
  std::lock_guard lock(slot().mutex);
  if (!slot().output) return FinalizedAudio{};
  RenderAudioOutput& out = *slot().output;
  if (out.session != session) return std::unexpected(std::string("WebCodecs audio render session is no longer active"));
  if (!out.finalized) {
    // Without this check, doubling a count of 2^63 would wrap to 0 and pass the size check that
    // follows.
    if (out.samples_written >= (std::uint64_t{1} << 63))
      return std::unexpected(std::string("WebCodecs audio data is too large"));
    if (out.samples_written * 2 >= (std::uint64_t{1} << 32))
      return std::unexpected(std::string("WebCodecs audio WAV exceeds 4GB"));
    // If the header rewrite fails, this local closes the file and the output stays unfinalised, so
    // a later call reopens it by path and tries again.
    std::unique_ptr<AudioFile> file = std::move(out.file);  // not writable from here on
    if (!file) {
      auto reopened = slot().opener(out.wav_path, false);
      if (!reopened) return std::unexpected(fmt::format("open WebCodecs audio WAV {}: {}", out.wav_path, reopened.error()));
      file = std::move(*reopened);
    }
    // Two bytes per value: 960 values make 1920 bytes of data.
    if (auto header = render_audio_wav_writer(*file, out.sample_rate, out.channels, out.samples_written * 2); !header)
      return std::unexpected(header.error());
    file.reset();
    out.finalized = true;
  }
  if (out.samples_written == 0) return FinalizedAudio{};
  return FinalizedAudio{out.wav_path};
}

// Without `match_session` the output is dropped whichever session it belongs to. Having no output,
// or one of another session, is not an error.
void discard_render_audio_output(bool match_session, std::uint64_t session, bool delete_file) {
  std::optional<RenderAudioOutput> taken;
  {
    std::lock_guard lock(slot().mutex);
    if (!slot().output || (match_session && slot().output->session != session)) return;
    taken = std::move(slot().output);
    // Moving out of an optional leaves it holding an emptied value, so it has to be reset to count
    // as no output.
    slot().output.reset();
    taken->file.reset();
    if (delete_file) remove_quietly(taken->wav_path);
  }
}

// Answers a copy taken under the lock, which later appends do not change.
std::optional<RenderAudioState> render_audio_state() {
  std::lock_guard lock(slot().mutex);
  if (!slot().output) return std::nullopt;
  const RenderAudioOutput& out = *slot().output;
  return RenderAudioState{out.wav_path,  out.session,         out.samples_written, out.sample_rate,
                          out.channels,  out.file != nullptr, out.finalized};
}

}  // namespace fw::exports
