// Our WAV writer and reader. The writer always writes the 68-byte WAVE_FORMAT_EXTENSIBLE header
// (size fields 0 until finalised, then RIFF = 60 + data) followed by little-endian samples through an
// 8192-byte buffer; a writer dropped unfinalised finalises itself. The reader takes the format from
// the shared RIFF walk and hands out samples as 32-bit floats block by block, so no reader holds a
// whole file. One owner thread per object.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/wav_layout.h"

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
// Samples per block of the block-wise readers and writers: 1 s of 48 kHz stereo.
inline constexpr std::size_t kWavBlockSamples = 96'000;

const char* sample_format_name(SampleFormat format);  // "Float" or "Int"

// The 68-byte header the writer puts before its samples: both size fields 0 while unfinalised
// (nothing), else RIFF = 60 + data and the data size.
std::vector<unsigned char> recorder_wav_header(const WavSpec& spec, std::optional<std::uint32_t> finalised_data_bytes);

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
  // Appends `samples` zero samples (whole frames under the limit), block by block.
  std::expected<void, std::string> write_silence(std::uint64_t samples);
  // Frames that still fit under the size limit.
  std::uint64_t frames_left() const;
  // Flushes and patches both size fields. Idempotent; later writes fail.
  std::expected<void, std::string> finalize();

  std::uint64_t data_bytes() const { return data_bytes_; }
  const WavSpec& spec() const { return spec_; }

 private:
  WavWriter(int fd, WavSpec spec, std::uint64_t max_data_bytes);
  std::expected<void, std::string> flush();
  std::expected<void, std::string> append(std::span<const float> samples);

  int fd_ = -1;
  WavSpec spec_;
  std::uint64_t max_data_bytes_ = 0;  // whole frames only
  std::uint64_t data_bytes_ = 0;
  std::vector<unsigned char> buffer_;
  bool finalized_ = false;
  std::chrono::steady_clock::time_point last_sync_ = std::chrono::steady_clock::now();
};

// A WAV output that only appears at its path once complete: the writer works on a temporary sibling;
// commit() finalises it and renames it over the target. Dropped uncommitted, it removes the temporary.
class WavReplacement {
 public:
  static std::expected<WavReplacement, std::string> create(const std::filesystem::path& target, WavSpec spec);
  WavReplacement(WavReplacement&& other) noexcept;
  ~WavReplacement();

  WavWriter& writer() { return *writer_; }
  // Errors: the writer's finalisation text, "rename <temp> -> <target>: <cause>".
  std::expected<void, std::string> commit();

 private:
  WavReplacement(std::filesystem::path target, std::filesystem::path temporary, WavWriter writer);
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::unique_ptr<WavWriter> writer_;
  bool committed_ = false;
};

// Reads a WAV file's samples block by block.
class WavReader {
 public:
  // Opens `path` and walks it. Errors: "open <path>: <cause>", the walk's texts, and for a format
  // other than PCM or float "unsupported WAV format: code=<c>, bits=<b>".
  static std::expected<WavReader, std::string> open(const std::filesystem::path& path);

  const WavSpec& spec() const { return spec_; }
  const WavLayout& layout() const { return layout_; }
  // "samples are not 32-bit float: <Int|Float> <bits> bits" unless the samples are 32-bit float.
  std::expected<void, std::string> require_f32() const;
  // Whole 32-bit samples in the data chunk (data size ÷ 4).
  std::uint64_t f32_sample_count() const { return layout_.data_size / 4; }
  // Moves to 32-bit sample `index` of the data (at most the end).
  std::expected<void, std::string> seek_f32(std::uint64_t index);
  // Reads up to out.size() 32-bit float samples from the current position; 0 at the end of the data.
  // Error "read: <cause>".
  std::expected<std::size_t, std::string> read_f32(std::span<float> out);
  // The open descriptor (positions are absolute; use pread-style calls only).
  int descriptor() const;

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  WavReader(std::unique_ptr<std::FILE, FileCloser> file, WavLayout layout, WavSpec spec);

  std::unique_ptr<std::FILE, FileCloser> file_;
  WavLayout layout_;
  WavSpec spec_;
  std::uint64_t next_sample_ = 0;  // index of the next 32-bit sample read_f32 hands out
  std::vector<unsigned char> bytes_;
};

struct WavContents {
  WavSpec spec;
  std::vector<float> samples;  // interleaved
};

// Opens `path` and reads its format (the reader's errors).
std::expected<WavSpec, std::string> read_wav_spec(const std::filesystem::path& path);
// Reads the format and every sample (small files: tests and checks); refuses samples that are not
// 32-bit float like WavReader::require_f32.
std::expected<WavContents, std::string> read_wav_f32(const std::filesystem::path& path);

}  // namespace fw::audio
