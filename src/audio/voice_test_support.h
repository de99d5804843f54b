// Helpers for the voice clean-up tests: PCM WAV files written by hand, a stand-in "deep-filter"
// script (the real program is not packaged for Linux) and environment overrides.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "audio/test_wav_support.h"
#include "audio/voice_pcm_wav.h"

namespace fw::audio::testing {

// A WAV of `frames` frames of 16-bit samples counting up from 0.
inline void write_s16_wav(const std::filesystem::path& path, std::uint16_t channels, std::uint32_t rate,
                          std::uint32_t frames) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  const std::uint32_t bytes = frames * channels * 2;
  write_plain_wav_header(file, WavSpec{channels, rate, 16, SampleFormat::Int}, bytes);
  for (std::uint32_t i = 0; i < frames * channels; ++i) {
    const std::int16_t v = static_cast<std::int16_t>(i);
    std::fwrite(&v, 2, 1, file);
  }
  std::fclose(file);
}

// A stand-in "deep-filter": appends its argument vector (one per line, then "--") to `log`, copies
// its last argument into the folder after "-o" under the same name; `mode` "fail" writes to standard
// error and exits 1, "kill" ends itself by SIGKILL, "sleep" waits `sleep_s` seconds first.
inline std::filesystem::path write_fake_deepfilter(const std::filesystem::path& folder,
                                                   const std::filesystem::path& log, const std::string& mode = "copy",
                                                   double sleep_s = 0) {
  const auto script = folder / "deep-filter";
  std::ofstream out(script);
  out << "#!/bin/sh\n"
      << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log.string() << "'; done\n"
      << "echo -- >> '" << log.string() << "'\n";
  if (mode == "fail") out << "echo '  denoise failed: model missing  ' >&2\nexit 1\n";
  if (mode == "kill") out << "kill -9 $$\n";
  if (mode == "sleep") out << "sleep " << sleep_s << "\n";
  out << "out=''\nprev=''\nlast=''\n"
      << "for a in \"$@\"; do if [ \"$prev\" = '-o' ]; then out=\"$a\"; fi; prev=\"$a\"; last=\"$a\"; done\n"
      << "cp \"$last\" \"$out/$(basename \"$last\")\"\n";
  out.close();
  ::chmod(script.c_str(), 0755);
  return script;
}

inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Sets an environment variable for the object's life, restoring the old value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace fw::audio::testing
