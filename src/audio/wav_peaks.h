// Waveform peaks of one time range of a WAV file: the RMS of the first channel per bucket of frames,
// normalised so that the loudest bucket is 1.0. Reads only the range, in blocks of at most 64 KiB.
// Blocking; runs on the blocking pool; no shared state.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace fw::audio {

// The largest number of values a request may ask for.
inline constexpr std::uint64_t kMaxRequestedPeaks = 10'000'000;

struct WavPeaksRequest {
  std::filesystem::path file_path;
  double start_time_s = 0;
  double duration_s = 0;
  std::uint32_t peaks_per_second = 0;
};

// The values (0..1, time order) or the step's error text; logs "[extract_wav_peaks] …" to stderr.
std::expected<std::vector<float>, std::string> read_wav_peaks(const WavPeaksRequest& request);

}  // namespace fw::audio
