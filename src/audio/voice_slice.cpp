// cut_preview_slice: one window of a WAV file copied into a new WAV file of the same format.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "audio/voice_engine.h"
#include "audio/voice_pcm_wav.h"

namespace fw::audio {

namespace {

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Seconds × rate as a frame count: NaN and negatives give 0, overflow the largest value.
std::uint64_t saturating_frames(double value) {
  // Written as a negated test because comparing NaN with anything is false, so NaN takes this
  // branch too.
  if (!(value > 0)) return 0;
  // The bound is 2^64 because UINT64_MAX has no exact double; converting a value this large to the
  // integer type would be undefined.
  if (value >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(value);
}

double non_negative(double value) { return std::isnan(value) ? 0.0 : std::fmax(value, 0.0); }

}  // namespace

std::expected<void, std::string> cut_preview_slice(const path& source, const path& slice, double start_s,
                                                   double duration_s) {
  auto layout = read_pcm_wav_layout(source);
  if (!layout) return std::unexpected(fmt::format("open WAV {}: {}", shown(source), layout.error()));
  const WavSpec spec = layout->spec;
  const std::uint64_t frames = layout->frames();
  const double rate = spec.sample_rate;
  // Rounds down and stops at the last frame, so a start past the end still leaves one frame: 48000
  // frames at 48 kHz with start_s 2.0 give 47999, not 96000. An empty source gives 0.
  const std::uint64_t start =
      std::min<std::uint64_t>(frames == 0 ? 0 : frames - 1, saturating_frames(std::floor(non_negative(start_s) * rate)));
  // start never exceeds frames, so the subtraction cannot wrap. Rounding up keeps a very short
  // duration from vanishing: 0.00001 s at 48 kHz is 0.48, hence 1 frame.
  const std::uint64_t count =
      std::min<std::uint64_t>(frames - start, saturating_frames(std::ceil(non_negative(duration_s) * rate)));

  if (slice.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(slice.parent_path(), ec);
    if (ec) {
      return std::unexpected(fmt::format("create preview slice dir {}: {}", shown(slice.parent_path()), ec.message()));
    }
  }
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(slice.c_str(), "wb"));
  if (!out) return std::unexpected(fmt::format("create preview slice {}: {}", shown(slice), std::strerror(errno)));
  // The data size is not known yet; this header holds the place in front of the samples and is
  // overwritten at the end.
  if (!write_plain_wav_header(out.get(), spec, 0)) {
    return std::unexpected(fmt::format("write WAV sample: {}", std::strerror(errno)));
  }

  std::unique_ptr<std::FILE, FileCloser> in(std::fopen(source.c_str(), "rb"));
  if (!in) return std::unexpected(fmt::format("open WAV {}: {}", shown(source), std::strerror(errno)));
  // Bytes per frame, with each sample rounded up to whole bytes: 12-bit stereo gives 2 × 2 = 4.
  const std::uint64_t block = std::uint64_t(spec.channels) * ((spec.bits_per_sample + 7) / 8);
  std::uint64_t remaining = count * block;
  std::uint64_t written = 0;
  if (std::fseek(in.get(), static_cast<long>(layout->data_offset + start * block), SEEK_SET) != 0) remaining = 0;
  std::vector<unsigned char> buffer(64 * 1024);
  while (remaining > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()));
    const std::size_t got = std::fread(buffer.data(), 1, want, in.get());
    if (got == 0) {
      if (std::ferror(in.get())) return std::unexpected(fmt::format("read WAV sample: {}", std::strerror(errno)));
      break;  // the data ended early
    }
    const std::size_t whole = got - got % block;
    if (std::fwrite(buffer.data(), 1, whole, out.get()) != whole) {
      return std::unexpected(fmt::format("write WAV sample: {}", std::strerror(errno)));
    }
    written += whole;
    remaining -= got;
    if (whole != got) break;
  }
  // The size comes from the bytes written, not from the request, because the source can end early.
  // The last flush makes a late write error show up here; the closer ignores what fclose returns.
  if (std::fflush(out.get()) != 0 || std::fseek(out.get(), 0, SEEK_SET) != 0 ||
      !write_plain_wav_header(out.get(), spec, static_cast<std::uint32_t>(written)) || std::fflush(out.get()) != 0) {
    return std::unexpected(fmt::format("finalize preview slice {}: {}", shown(slice), std::strerror(errno)));
  }
  return {};
}

}  // namespace fw::audio
