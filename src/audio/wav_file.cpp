#include "audio/wav_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <algorithm>

#include "audio/wav_layout.h"

namespace fw::audio {
namespace {

constexpr std::size_t kBufferBytes = 8192;
// A power cut loses at most this much of a take's audio.
constexpr auto kSyncInterval = std::chrono::seconds(5);
// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT and _PCM differ only in their first byte.
constexpr std::array<unsigned char, 14> kSubFormatTail{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                       0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

void put16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t channel_mask(std::uint16_t channels) {
  if (channels == 1) return 0x4;  // front centre
  if (channels >= 32) return 0xFFFFFFFFu;
  return (1u << channels) - 1u;   // 2: front left and right
}

std::array<unsigned char, kWavHeaderBytes> make_header(const WavSpec& spec) {
  std::array<unsigned char, kWavHeaderBytes> h{};
  const std::uint16_t block_align = static_cast<std::uint16_t>(spec.channels * (spec.bits_per_sample / 8));
  std::memcpy(h.data(), "RIFF", 4);
  put32(h.data() + 4, 0);
  std::memcpy(h.data() + 8, "WAVE", 4);
  std::memcpy(h.data() + 12, "fmt ", 4);
  put32(h.data() + 16, 40);
  put16(h.data() + 20, kWavFormatExtensible);
  put16(h.data() + 22, spec.channels);
  put32(h.data() + 24, spec.sample_rate);
  put32(h.data() + 28, spec.sample_rate * block_align);
  put16(h.data() + 32, block_align);
  put16(h.data() + 34, spec.bits_per_sample);
  put16(h.data() + 36, 22);
  put16(h.data() + 38, spec.bits_per_sample);
  put32(h.data() + 40, channel_mask(spec.channels));
  h[44] = spec.sample_format == SampleFormat::Float ? kWavFormatFloat : kWavFormatPcm;
  h[45] = 0;
  std::memcpy(h.data() + 46, kSubFormatTail.data(), kSubFormatTail.size());
  std::memcpy(h.data() + 60, "data", 4);
  put32(h.data() + 64, 0);
  return h;
}

std::expected<void, std::string> write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fmt::format("write: {}", std::strerror(errno)));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::expected<std::pair<File, WavLayout>, std::string> open_layout(const std::filesystem::path& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::unexpected(fmt::format("open {}: {}", path.string(), std::strerror(errno)));
  auto layout = walk_wav_chunks(file.get());
  if (!layout) return std::unexpected(layout.error());
  return std::pair{std::move(file), *layout};
}

std::expected<WavSpec, std::string> spec_of(const WavLayout& layout) {
  WavSpec spec;
  spec.channels = layout.channels;
  spec.sample_rate = layout.sample_rate;
  spec.bits_per_sample = layout.bits_per_sample;
  if (layout.format_code == kWavFormatFloat) {
    spec.sample_format = SampleFormat::Float;
  } else if (layout.format_code == kWavFormatPcm) {
    spec.sample_format = SampleFormat::Int;
  } else {
    return std::unexpected(
        fmt::format("unsupported WAV format: code={}, bits={}", layout.format_code, layout.bits_per_sample));
  }
  if (spec.channels == 0) return std::unexpected("invalid WAV format: 0 channels");
  return spec;
}

}  // namespace

const char* sample_format_name(SampleFormat format) { return format == SampleFormat::Float ? "Float" : "Int"; }

WavWriter::WavWriter(int fd, WavSpec spec, std::uint64_t max_data_bytes) : fd_(fd), spec_(spec) {
  const std::uint64_t frame = static_cast<std::uint64_t>(spec.channels) * 4;
  max_data_bytes_ = (std::min(max_data_bytes, kMaxWavDataBytes) / frame) * frame;
  buffer_.reserve(kBufferBytes);
}

WavWriter::WavWriter(WavWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      spec_(other.spec_),
      max_data_bytes_(other.max_data_bytes_),
      data_bytes_(other.data_bytes_),
      buffer_(std::move(other.buffer_)),
      finalized_(std::exchange(other.finalized_, true)),
      last_sync_(other.last_sync_) {}

WavWriter::~WavWriter() {
  if (fd_ < 0) return;
  if (!finalized_) (void)finalize();
  ::close(fd_);
}

std::expected<WavWriter, std::string> WavWriter::create(const std::filesystem::path& path, WavSpec spec,
                                                        std::uint64_t max_data_bytes) {
  if (spec.sample_format != SampleFormat::Float || spec.bits_per_sample != 32) {
    return std::unexpected(fmt::format("unsupported output format: {} {} bits",
                                       sample_format_name(spec.sample_format), spec.bits_per_sample));
  }
  if (spec.channels == 0 || spec.sample_rate == 0) return std::unexpected("invalid output format: no channels or rate");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(fmt::format("open {}: {}", path.string(), std::strerror(errno)));
  WavWriter writer(fd, spec, max_data_bytes);
  const auto header = make_header(spec);
  if (auto written = write_all(fd, header.data(), header.size()); !written) {
    writer.finalized_ = true;  // nothing to patch
    return std::unexpected(written.error());
  }
  return writer;
}

std::uint64_t WavWriter::frames_left() const {
  return (max_data_bytes_ - data_bytes_) / (static_cast<std::uint64_t>(spec_.channels) * 4);
}

std::expected<void, std::string> WavWriter::write_sample(float sample) {
  if (finalized_ || fd_ < 0) return std::unexpected("write: the file is already finalised");
  if (data_bytes_ + 4 > max_data_bytes_) return std::unexpected("write: the WAV size limit is reached");
  unsigned char bytes[4];
  std::uint32_t bits;
  std::memcpy(&bits, &sample, 4);
  put32(bytes, bits);
  buffer_.insert(buffer_.end(), bytes, bytes + 4);
  data_bytes_ += 4;
  if (buffer_.size() >= kBufferBytes) return flush();
  return {};
}

std::expected<std::size_t, std::string> WavWriter::write_samples(std::span<const float> samples) {
  const std::uint64_t room = frames_left() * spec_.channels;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(room, samples.size()));
  for (std::size_t i = 0; i < count; ++i) {
    if (auto ok = write_sample(samples[i]); !ok) return std::unexpected(ok.error());
  }
  return count;
}

std::expected<void, std::string> WavWriter::flush() {
  if (buffer_.empty()) return {};
  auto ok = write_all(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
  if (ok && std::chrono::steady_clock::now() - last_sync_ >= kSyncInterval) {
    ::fdatasync(fd_);
    last_sync_ = std::chrono::steady_clock::now();
  }
  return ok;
}

std::expected<void, std::string> WavWriter::finalize() {
  if (finalized_) return {};
  finalized_ = true;
  if (fd_ < 0) return std::unexpected("finalize: no file");
  if (auto ok = flush(); !ok) return ok;
  unsigned char riff[4];
  unsigned char data[4];
  put32(riff, static_cast<std::uint32_t>(60 + data_bytes_));
  put32(data, static_cast<std::uint32_t>(data_bytes_));
  if (::pwrite(fd_, riff, 4, 4) != 4 || ::pwrite(fd_, data, 4, 64) != 4) {
    return std::unexpected(fmt::format("patch header: {}", std::strerror(errno)));
  }
  ::fdatasync(fd_);
  return {};
}

std::expected<WavSpec, std::string> read_wav_spec(const std::filesystem::path& path) {
  auto opened = open_layout(path);
  if (!opened) return std::unexpected(opened.error());
  return spec_of(opened->second);
}

std::expected<WavContents, std::string> read_wav_f32(const std::filesystem::path& path) {
  auto opened = open_layout(path);
  if (!opened) return std::unexpected(opened.error());
  auto spec = spec_of(opened->second);
  if (!spec) return std::unexpected(spec.error());
  if (spec->sample_format != SampleFormat::Float || spec->bits_per_sample != 32) {
    return std::unexpected(fmt::format("samples are not 32-bit float: {} {} bits",
                                       sample_format_name(spec->sample_format), spec->bits_per_sample));
  }
  const std::uint32_t size = opened->second.data_size;
  const std::size_t count = size / 4;
  std::vector<unsigned char> bytes(count * 4);
  if (count > 0 && std::fread(bytes.data(), 1, bytes.size(), opened->first.get()) != bytes.size()) {
    return std::unexpected(std::ferror(opened->first.get())
                               ? fmt::format("read: {}", std::strerror(errno))
                               : std::string("read: unexpected end of file"));
  }
  WavContents contents{*spec, std::vector<float>(count)};
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* p = bytes.data() + 4 * i;
    const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    std::memcpy(&contents.samples[i], &bits, 4);
  }
  return contents;
}

}  // namespace fw::audio
