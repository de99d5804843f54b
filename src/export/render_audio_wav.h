// The render audio WAV: a 44-byte PCM header (written with data size 0 when the file is opened and
// rewritten with the real size when it is finalised) and 16-bit little-endian samples. The file is
// reached through `AudioFile` so that tests can make any step fail. Blocking I/O; the caller's thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace fw::exports {

// Errors are the cause alone ("No space left on device"); callers add what failed.
class AudioFile {
 public:
  virtual ~AudioFile() = default;
  virtual std::expected<void, std::string> seek_start() = 0;
  virtual std::expected<void, std::string> seek_end() = 0;
  // Writes every byte (one logical write, repeated on short writes).
  virtual std::expected<void, std::string> write_all(std::span<const std::uint8_t> bytes) = 0;
};

// An open descriptor, closed with the object.
class PosixAudioFile final : public AudioFile {
 public:
  explicit PosixAudioFile(int fd) : fd_(fd) {}
  ~PosixAudioFile() override;
  PosixAudioFile(const PosixAudioFile&) = delete;
  PosixAudioFile& operator=(const PosixAudioFile&) = delete;
  std::expected<void, std::string> seek_start() override;
  std::expected<void, std::string> seek_end() override;
  std::expected<void, std::string> write_all(std::span<const std::uint8_t> bytes) override;

 private:
  int fd_;
};

inline constexpr std::uint64_t kMaxWavDataBytes = 4'294'967'259;  // data size + 36 fits 32 bits
inline constexpr std::size_t kSilencePieceBytes = 8192;

// Writes the header at the start and returns to the end. Refuses before writing: "WAV channel count
// is too large" (≥ 32768), "WAV byte rate is too large", "WAV data is too large"; a failed step reads
// "seek WAV header: <cause>", "write WAV RIFF header: <cause>", …, "seek WAV end: <cause>".
std::expected<void, std::string> render_audio_wav_writer(AudioFile& file, std::uint32_t sample_rate,
                                                         std::uint32_t channels, std::uint64_t data_size);

// Appends `count` zero samples (count × 2 bytes) in pieces of at most 8192 bytes. A negative count:
// "Audio silence run is too large"; a failed piece: "write WebCodecs audio silence: <cause>".
std::expected<void, std::string> write_render_audio_silence(AudioFile& file, std::int64_t count);

}  // namespace fw::exports
