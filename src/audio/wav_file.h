// Our WAV writer and reader. The writer always writes the 68-byte WAVE_FORMAT_EXTENSIBLE header
// (size fields 0 until finalised, then RIFF = 60 + data) followed by little-endian samples through an
// 8192-byte buffer; a writer dropped unfinalised finalises itself. The reader takes the format from
// the RIFF walk and hands out every sample as 32-bit float. One owner thread per object.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace fw::audio {

enum class SampleFormat { Float, Int };

struct WavSpec {
  std::uint16_t channels = 2;
  std::uint32_t sample_rate = 48000;
  std::uint16_t bits_per_sample = 32;
  SampleFormat sample_format = SampleFormat::Float;

  bool operator==(const WavSpec&) const = default;
};

// The recorder's form: 48 kHz stereo 32-bit float.
inline constexpr WavSpec kRecorderWavSpec{};
inline constexpr std::size_t kWavHeaderBytes = 68;
// The largest data size the 32-bit size fields can state (the RIFF size is 60 plus it).
inline constexpr std::uint64_t kMaxWavDataBytes = 4'294'967'235ULL;

const char* sample_format_name(SampleFormat format);  // "Float" or "Int"

class WavWriter {
 public:
  // Creates or truncates `path` (mode 0666 less the umask) and writes the header. Only 32-bit float
  // samples are written. `max_data_bytes` is the size limit (tests lower it); appends stop at the
  // last whole frame below it.
  static std::expected<WavWriter, std::string> create(const std::filesystem::path& path, WavSpec spec,
                                                      std::uint64_t max_data_bytes = kMaxWavDataBytes);
  WavWriter(WavWriter&& other) noexcept;
  WavWriter& operator=(WavWriter&&) = delete;
  WavWriter(const WavWriter&) = delete;
  ~WavWriter();

  std::expected<void, std::string> write_sample(float sample);
  // Writes as many whole frames of `samples` as fit under the limit; answers how many samples went in.
  std::expected<std::size_t, std::string> write_samples(std::span<const float> samples);
  // Frames that still fit under the size limit.
  std::uint64_t frames_left() const;
  // Flushes and patches both size fields. Idempotent; later writes fail.
  std::expected<void, std::string> finalize();

  std::uint64_t data_bytes() const { return data_bytes_; }
  const WavSpec& spec() const { return spec_; }

 private:
  WavWriter(int fd, WavSpec spec, std::uint64_t max_data_bytes);
  std::expected<void, std::string> flush();

  int fd_ = -1;
  WavSpec spec_;
  std::uint64_t max_data_bytes_ = 0;  // whole frames only
  std::uint64_t data_bytes_ = 0;
  std::vector<unsigned char> buffer_;
  bool finalized_ = false;
  std::chrono::steady_clock::time_point last_sync_ = std::chrono::steady_clock::now();
};

struct WavContents {
  WavSpec spec;
  std::vector<float> samples;  // interleaved
};

// Opens `path` and reads its format. Error texts "open <path>: <cause>" and those of the RIFF walk;
// a format other than PCM or float: "unsupported WAV format: code=<c>, bits=<b>".
std::expected<WavSpec, std::string> read_wav_spec(const std::filesystem::path& path);
// Reads the format and every sample; refuses samples that are not 32-bit float
// ("samples are not 32-bit float: <Int|Float> <bits> bits").
std::expected<WavContents, std::string> read_wav_f32(const std::filesystem::path& path);

}  // namespace fw::audio
