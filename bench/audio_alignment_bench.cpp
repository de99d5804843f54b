// Peak memory and time of a stop's audio alignment: a synthetic raw WAV pair (system audio and
// microphone, the recorder's 48 kHz stereo float) of 10 minutes and of 2 hours, each aligned to a
// video span with the audio 120 ms early (system) and 40 ms late (microphone), as a stop does.
// Peak memory is the process's VmHWM over the alignment (reset before each size through
// /proc/self/clear_refs), with its rise above the resident size before. Prints the sizes side by side
// and the ratio of the peaks of the largest and the smallest (goal: about 1).
//   build/bench/framewell-bench-audio-alignment [minutes…]   (default: 10 120)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "audio/wav_file.h"
#include "audio_capture/audio_alignment.h"

namespace {

namespace fs = std::filesystem;
using namespace fw::audio;

long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
  }
  return 0;
}

void reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// A finalised recorder-format raw WAV of `frames` frames of a quiet ramp, written block by block.
void write_raw(const fs::path& file, std::uint64_t frames) {
  auto writer = WavWriter::create(file, kRecorderWavSpec);
  std::vector<float> block(kWavBlockSamples);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i % 480) / 4800.0f;
  for (std::uint64_t done = 0; done < frames;) {
    const std::uint64_t n = std::min<std::uint64_t>(frames - done, block.size() / 2);
    (void)writer->write_samples(std::span<const float>(block.data(), n * 2));
    done += n;
  }
  (void)writer->finalize();
}

struct Figures {
  double seconds = 0;
  long peak_kib = 0;  // VmHWM during the alignment
  long rise_kib = 0;  // above the resident size before it
  bool ok = true;
};

Figures align_pair(const fs::path& dir, std::uint64_t minutes) {
  const std::int64_t span_ms = static_cast<std::int64_t>(minutes) * 60'000;
  const fs::path system = dir / "audio-system-raw.wav", mic = dir / "audio-mic-raw.wav";
  write_raw(system, static_cast<std::uint64_t>(span_ms + 200) * 48);
  write_raw(mic, static_cast<std::uint64_t>(span_ms + 200) * 48);
  std::fflush(stdout);
  // Quiet: the routines' progress lines would go between the figures.
  const int saved = ::dup(1);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  reset_peak();
  const long base = status_kib("VmHWM:");
  const auto started = std::chrono::steady_clock::now();
  const bool ok = align_audio_to_video(system, dir / "audio.wav", 1000 - 120, 1000, 1000 + span_ms).has_value() &&
                  align_audio_to_video(mic, dir / "audio-mic.wav", 1000 + 40, 1000, 1000 + span_ms).has_value();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const long peak = status_kib("VmHWM:");
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(null);
  for (const char* name : {"audio-system-raw.wav", "audio-mic-raw.wav", "audio.wav", "audio-mic.wav"}) fs::remove(dir / name);
  return {seconds, peak, peak - base, ok};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint64_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {10, 120};
  const fs::path dir = fs::temp_directory_path() / fmt::format("fw-align-bench-{}", ::getpid());
  fs::create_directories(dir);
  std::vector<Figures> figures;
  for (std::uint64_t minutes : sizes) figures.push_back(align_pair(dir, minutes));
  fs::remove_all(dir);
  fmt::print("{:>10} {:>12} {:>14} {:>12} {:>16}\n", "take", "alignment", "peak memory", "rise", "time per minute");
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    fmt::print("{:>7} min {:>10.3f} s {:>10.1f} MiB {:>8.1f} MiB {:>14.4f} s{}\n", sizes[i], figures[i].seconds,
               figures[i].peak_kib / 1024.0, figures[i].rise_kib / 1024.0,
               figures[i].seconds / static_cast<double>(sizes[i]), figures[i].ok ? "" : "  (failed)");
  }
  if (figures.size() >= 2 && figures.front().peak_kib > 0) {
    fmt::print("peak memory {} min / {} min: {:.2f}\n", sizes.back(), sizes.front(),
               static_cast<double>(figures.back().peak_kib) / static_cast<double>(figures.front().peak_kib));
  }
  return 0;
}
