/*
 * Puts a PCM header and runs of silence into an audio file, and implements that file on a POSIX
 * descriptor. The header writer and the silence writer see only the `AudioFile` interface: they
 * put the name of the failed step in front of the bare cause it returns. Both write at the current
 * position, so the header writer must leave the file at its end for the samples that follow.
 * Nothing is undone after a failure; bytes already written stay.
 */
#include "export/render_audio_wav.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace fw::exports {
namespace {

// Must be called straight after the failed system call, before another call can change `errno`.
std::unexpected<std::string> os_error() { return std::unexpected(std::string(std::strerror(errno))); }

}  // namespace

PosixAudioFile::~PosixAudioFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> PosixAudioFile::seek_start() {
  if (::lseek(fd_, 0, SEEK_SET) < 0) return os_error();
  return {};
}

std::expected<void, std::string> PosixAudioFile::seek_end() {
  if (::lseek(fd_, 0, SEEK_END) < 0) return os_error();
  return {};
}

// `write` may take only part of the buffer: if 5000 of 8192 bytes go out, the loop goes on with
// the remaining 3192.
std::expected<void, std::string> PosixAudioFile::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      // Interrupted by a signal before any byte was written, so the same span is tried again.
      if (errno == EINTR) continue;
      return os_error();
    }
    // Without this, a write that makes no progress would repeat forever.
    if (n == 0) return std::unexpected(std::string("failed to write whole buffer"));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, std::string> render_audio_wav_writer(AudioFile& file, std::uint32_t sample_rate,
                                                         std::uint32_t channels, std::uint64_t data_size) {
  // The block align field has 16 bits and holds channels × 2: 32767 gives 65534, while 32768 would
  // give 65536 and not fit.
  if (channels >= 32768) return std::unexpected(std::string("WAV channel count is too large"));
  // Widened before multiplying, so the product cannot wrap and slip past the check below.
  const std::uint64_t byte_rate = std::uint64_t{sample_rate} * channels * 2;
  if (byte_rate > 0xFFFFFFFFull) return std::unexpected(std::string("WAV byte rate is too large"));
  if (data_size > kMaxWavDataBytes) return std::unexpected(std::string("WAV data is too large"));
  if (auto sought = file.seek_start(); !sought) return std::unexpected("seek WAV header: " + sought.error());
  struct Step {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const auto text = [](const char* four) { return std::vector<std::uint8_t>(four, four + 4); };
  // Lowest byte first: 48000 is 0xBB80, so width 4 gives 80 BB 00 00.
  const auto le = [](std::uint64_t value, std::size_t width) {
    std::vector<std::uint8_t> out(width);
    for (std::size_t i = 0; i < width; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return out;
  };
  // The order is the file layout, since each write continues where the last one ended; the widths
  // add up to 44 bytes.
  const Step steps[] = {
      {"write WAV RIFF header", text("RIFF")},
      {"write WAV RIFF size", le(data_size + 36, 4)},
      {"write WAV format", text("WAVE")},
      {"write WAV fmt chunk", text("fmt ")},
      {"write WAV fmt length", le(16, 4)},
      {"write WAV format tag", le(1, 2)},
      {"write WAV channels", le(channels, 2)},
      {"write WAV sample rate", le(sample_rate, 4)},
      {"write WAV byte rate", le(byte_rate, 4)},
      {"write WAV block align", le(std::uint64_t{channels} * 2, 2)},
      {"write WAV bits per sample", le(16, 2)},
      {"write WAV data chunk", text("data")},
      {"write WAV data size", le(data_size, 4)},
  };
  for (const Step& step : steps) {
    if (auto written = file.write_all(step.bytes); !written)
      return std::unexpected(std::string(step.what) + ": " + written.error());
  }
  // After a rewrite the position is byte 44, where the next append would overwrite the first
  // samples.
  if (auto sought = file.seek_end(); !sought) return std::unexpected("seek WAV end: " + sought.error());
  return {};
}

std::expected<void, std::string> write_render_audio_silence(AudioFile& file, std::int64_t count) {
  if (count < 0) return std::unexpected(std::string("Audio silence run is too large"));
  static constexpr std::array<std::uint8_t, kSilencePieceBytes> zeros{};
  // Converted to unsigned before doubling, so even the largest count does not overflow.
  std::uint64_t left = static_cast<std::uint64_t>(count) * 2;
  while (left > 0) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
    if (auto written = file.write_all(std::span(zeros.data(), piece)); !written)
      return std::unexpected("write WebCodecs audio silence: " + written.error());
    left -= piece;
  }
  return {};
}

}  // namespace fw::exports
