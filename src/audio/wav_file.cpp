/*
 * Streams 32-bit float samples into WAV files and reads them back. Samples pass from the write
 * calls through append() into a buffer, and flush() moves that buffer to the descriptor;
 * finalize() then fills in the two sizes that the header left at 0. A replacement runs such a
 * writer on a temporary file and renames it over the target only after finalising succeeds. On the
 * reading side, open() takes the layout from the chunk walk, and the stream position and
 * next_sample_ then advance together. Callers check require_f32() before reading samples, since
 * read_f32() does not look at the format.
 */
#include "audio/wav_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/atomic_file.h"

namespace fw::audio {
namespace {

// Holds 2048 samples, or 1024 stereo frames; write_silence uses the same size for its block of
// zeros.
constexpr std::size_t kBufferBytes = 8192;
// A power cut loses at most this much of a take's audio.
constexpr auto kSyncInterval = std::chrono::seconds(5);
// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT and _PCM differ only in their first byte.
constexpr std::array<unsigned char, 14> kSubFormatTail{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                       0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Storing byte by byte gives little-endian fields whatever the host's byte order.
void put16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Sets the lowest `channels` bits, one speaker position per channel: 6 channels give 0x3F. From 32
// up the shift would be undefined, hence the separate case.
std::uint32_t channel_mask(std::uint16_t channels) {
  if (channels == 1) return 0x4;  // front centre
  if (channels >= 32) return 0xFFFFFFFFu;
  return (1u << channels) - 1u;   // 2: front left and right
}

// write() may take only part of the data or be interrupted by a signal, so this goes on from where
// it stopped until everything is out or a real error comes.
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

// The extensible code itself is refused here, so the layout has to carry the code of the
// sub-format, PCM or float.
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
  return spec;
}

// Little-endian 32-bit floats from `bytes` into `out` (same count).
void decode_f32(const unsigned char* bytes, std::span<float> out) {
  // The file's byte order is the host's here, so a plain copy is enough; memcpy also puts no
  // alignment demand on `bytes`.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out.data(), bytes, out.size() * 4);
  } else {
    for (std::size_t i = 0; i < out.size(); ++i) {
      const unsigned char* p = bytes + 4 * i;
      const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                 (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
      out[i] = std::bit_cast<float>(bits);
    }
  }
}

}  // namespace

const char* sample_format_name(SampleFormat format) { return format == SampleFormat::Float ? "Float" : "Int"; }

// The layout is fixed: 12 bytes of RIFF and WAVE, 8 + 40 of format chunk, 8 of data chunk header,
// 68 in all. finalize() patches offsets 4 and 64 directly, so moving a field here means changing
// it there too.
std::vector<unsigned char> recorder_wav_header(const WavSpec& spec, std::optional<std::uint32_t> finalised_data_bytes) {
  const std::uint32_t data_bytes = finalised_data_bytes.value_or(0);
  std::vector<unsigned char> h(kWavHeaderBytes);
  const std::uint16_t block_align = static_cast<std::uint16_t>(spec.channels * (spec.bits_per_sample / 8));
  std::memcpy(h.data(), "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 68 + data - 8 = 60 + data.
  put32(h.data() + 4, finalised_data_bytes ? 60 + data_bytes : 0);
  std::memcpy(h.data() + 8, "WAVE", 4);
  std::memcpy(h.data() + 12, "fmt ", 4);
  put32(h.data() + 16, 40);
  put16(h.data() + 20, kWavFormatExtensible);
  put16(h.data() + 22, spec.channels);
  put32(h.data() + 24, spec.sample_rate);
  // Bytes per second: 48 kHz stereo float has 8-byte frames, so 48000 × 8 = 384000.
  put32(h.data() + 28, spec.sample_rate * block_align);
  put16(h.data() + 32, block_align);
  put16(h.data() + 34, spec.bits_per_sample);
  // Length of the extension that follows: 2 bytes of valid bits, 4 of channel mask and 16 of
  // sub-format.
  put16(h.data() + 36, 22);
  put16(h.data() + 38, spec.bits_per_sample);
  put32(h.data() + 40, channel_mask(spec.channels));
  // The format code fills the first two bytes of the 16-byte sub-format; the shared tail supplies
  // the other 14.
  h[44] = spec.sample_format == SampleFormat::Float ? kWavFormatFloat : kWavFormatPcm;
  h[45] = 0;
  std::memcpy(h.data() + 46, kSubFormatTail.data(), kSubFormatTail.size());
  std::memcpy(h.data() + 60, "data", 4);
  put32(h.data() + 64, data_bytes);
  return h;
}

// --- Writer -------------------------------------------------------------------------------------------

WavWriter::WavWriter(int fd, WavSpec spec, std::uint64_t max_data_bytes) : fd_(fd), spec_(spec) {
  const std::uint64_t frame = static_cast<std::uint64_t>(spec.channels) * 4;
  // Rounds down to whole frames: a limit of 85 bytes with 8-byte frames becomes 80. Capping at
  // kMaxWavDataBytes is what lets finalize() narrow the sizes to 32 bits. create() has already
  // refused zero channels, so the division is defined.
  max_data_bytes_ = (std::min(max_data_bytes, kMaxWavDataBytes) / frame) * frame;
  buffer_.reserve(kBufferBytes);
}

// The source is left with no descriptor and marked finalised, so its destructor does nothing and
// its write calls fail. Without that, both objects would patch and close the same file.
WavWriter::WavWriter(WavWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      spec_(other.spec_),
      max_data_bytes_(other.max_data_bytes_),
      data_bytes_(other.data_bytes_),
      buffer_(std::move(other.buffer_)),
      finalized_(std::exchange(other.finalized_, true)),
      last_sync_(other.last_sync_) {}

// A moved-from writer has nothing to close. An error from finalising is dropped here, so a caller
// who needs to know calls finalize() first.
WavWriter::~WavWriter() {
  if (fd_ < 0) return;
  if (!finalized_) (void)finalize();
  ::close(fd_);
}

std::expected<WavWriter, std::string> WavWriter::create(const std::filesystem::path& path, WavSpec spec,
                                                        std::uint64_t max_data_bytes) {
  // The format is checked before open(), because O_TRUNC would already have emptied an existing
  // file.
  if (spec.sample_format != SampleFormat::Float || spec.bits_per_sample != 32) {
    return std::unexpected(fmt::format("unsupported output format: {} {} bits",
                                       sample_format_name(spec.sample_format), spec.bits_per_sample));
  }
  if (spec.channels == 0 || spec.sample_rate == 0) return std::unexpected("invalid output format: no channels or rate");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(fmt::format("open {}: {}", path.string(), std::strerror(errno)));
  // From here the writer owns the descriptor, so the error return below closes it as well.
  WavWriter writer(fd, spec, max_data_bytes);
  const auto header = recorder_wav_header(spec, std::nullopt);
  if (auto written = write_all(fd, header.data(), header.size()); !written) {
    writer.finalized_ = true;  // nothing to patch
    return std::unexpected(written.error());
  }
  return writer;
}

std::uint64_t WavWriter::frames_left() const {
  return (max_data_bytes_ - data_bytes_) / (static_cast<std::uint64_t>(spec_.channels) * 4);
}

// A frame takes one call per channel. The limit is a whole number of frames, so filling the file
// sample by sample also ends on a frame boundary.
std::expected<void, std::string> WavWriter::write_sample(float sample) {
  if (finalized_ || fd_ < 0) return std::unexpected("write: the file is already finalised");
  if (data_bytes_ + 4 > max_data_bytes_) return std::unexpected("write: the WAV size limit is reached");
  return append(std::span<const float>(&sample, 1));
}

// Buffers `samples` (within the limit) and writes every full buffer.
std::expected<void, std::string> WavWriter::append(std::span<const float> samples) {
  while (!samples.empty()) {
    // flush() empties the buffer even when it fails, so there is normally room here; the min and
    // the zero case keep the arithmetic from wrapping or stalling if that changes.
    const std::size_t room = (kBufferBytes - std::min(buffer_.size(), kBufferBytes)) / 4;
    const std::size_t n = std::min(room == 0 ? kBufferBytes / 4 : room, samples.size());
    const std::size_t at = buffer_.size();
    buffer_.resize(at + n * 4);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(buffer_.data() + at, samples.data(), n * 4);
    } else {
      for (std::size_t i = 0; i < n; ++i) put32(buffer_.data() + at + 4 * i, std::bit_cast<std::uint32_t>(samples[i]));
    }
    // Counts samples as soon as they are buffered, so frames_left() is right between flushes.
    // After 3000 samples this is 12000, with 8192 bytes written and 3808 still in memory.
    data_bytes_ += n * 4;
    samples = samples.subspan(n);
    if (buffer_.size() >= kBufferBytes) {
      if (auto ok = flush(); !ok) return ok;
    }
  }
  return {};
}

// Reaching the limit is not an error here: the count comes back smaller than samples.size(),
// possibly 0, and the caller has to compare.
std::expected<std::size_t, std::string> WavWriter::write_samples(std::span<const float> samples) {
  if (finalized_ || fd_ < 0) return std::unexpected("write: the file is already finalised");
  const std::uint64_t room = frames_left() * spec_.channels;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(room, samples.size()));
  if (auto ok = append(samples.first(count)); !ok) return std::unexpected(ok.error());
  return count;
}

// Goes through write_samples() in blocks of up to 2048, so 5000 samples are written as 2048, 2048
// and 904. Unlike there, a short count is an error, but the zeros that did fit stay in the file.
std::expected<void, std::string> WavWriter::write_silence(std::uint64_t samples) {
  static const std::vector<float> zeros(kBufferBytes / 4, 0.0f);
  while (samples > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(samples, zeros.size()));
    auto written = write_samples(std::span<const float>(zeros.data(), n));
    if (!written) return std::unexpected(written.error());
    if (*written < n) return std::unexpected("write: the WAV size limit is reached");
    samples -= n;
  }
  return {};
}

std::expected<void, std::string> WavWriter::flush() {
  if (buffer_.empty()) return {};
  auto ok = write_all(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
  // Syncing each buffer would be costly: 48 kHz stereo fills about 47 a second. The time is
  // checked only when a buffer is written, so an idle writer does not sync.
  if (ok && std::chrono::steady_clock::now() - last_sync_ >= kSyncInterval) {
    ::fdatasync(fd_);
    last_sync_ = std::chrono::steady_clock::now();
  }
  return ok;
}

std::expected<void, std::string> WavWriter::finalize() {
  if (finalized_) return {};
  // Set before the work, so a failed attempt is not repeated by the destructor.
  finalized_ = true;
  if (fd_ < 0) return std::unexpected("finalize: no file");
  if (auto ok = flush(); !ok) return ok;
  unsigned char riff[4];
  unsigned char data[4];
  put32(riff, static_cast<std::uint32_t>(60 + data_bytes_));
  put32(data, static_cast<std::uint32_t>(data_bytes_));
  // pwrite leaves the file position alone and touches only the two size fields. It comes after the
  // flush, so the sizes are not filled in if the last samples could not be written.
  if (::pwrite(fd_, riff, 4, 4) != 4 || ::pwrite(fd_, data, 4, 64) != 4) {
    return std::unexpected(fmt::format("patch header: {}", std::strerror(errno)));
  }
  ::fdatasync(fd_);
  return {};
}

// --- Replacement --------------------------------------------------------------------------------------

WavReplacement::WavReplacement(std::filesystem::path target, std::filesystem::path temporary, WavWriter writer)
    : target_(std::move(target)),
      temporary_(std::move(temporary)),
      writer_(std::make_unique<WavWriter>(std::move(writer))) {}

// The source counts as committed and forgets the temporary, so destroying it cannot delete the
// file that now belongs to the new object.
WavReplacement::WavReplacement(WavReplacement&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      writer_(std::move(other.writer_)),
      committed_(std::exchange(other.committed_, true)) {}

// Also cleans up after a failed commit(), since committed_ is set only once the rename has worked.
// The writer goes first, so the file is closed before its name is removed.
WavReplacement::~WavReplacement() {
  if (committed_ || temporary_.empty()) return;
  writer_.reset();
  ::unlink(temporary_.c_str());
}

std::expected<WavReplacement, std::string> WavReplacement::create(const std::filesystem::path& target, WavSpec spec) {
  const std::filesystem::path temporary = temporary_sibling(target);
  auto writer = WavWriter::create(temporary, spec);
  // The writer may have created the file before its header failed to write, so the temporary is
  // removed here; no replacement object exists yet to do it.
  if (!writer) {
    ::unlink(temporary.c_str());
    return std::unexpected(writer.error());
  }
  return WavReplacement(target, temporary, std::move(*writer));
}

std::expected<void, std::string> WavReplacement::commit() {
  if (committed_) return {};
  // Finalising comes before the rename, so the target's name never points to a file with unpatched
  // sizes; if it fails, the old target stays as it was.
  if (auto done = writer_->finalize(); !done) return done;
  writer_.reset();
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    return std::unexpected(
        fmt::format("rename {} -> {}: {}", temporary_.string(), target_.string(), std::strerror(errno)));
  }
  committed_ = true;
  return {};
}

// --- Reader -------------------------------------------------------------------------------------------

WavReader::WavReader(std::unique_ptr<std::FILE, FileCloser> file, WavLayout layout, WavSpec spec)
    : file_(std::move(file)), layout_(layout), spec_(spec) {}

std::expected<WavReader, std::string> WavReader::open(const std::filesystem::path& path) {
  // The "e" opens the file close-on-exec, so child programs do not inherit it.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rbe"));
  if (!file) return std::unexpected(fmt::format("open {}: {}", path.string(), std::strerror(errno)));
  auto layout = walk_wav_chunks(file.get());
  if (!layout) return std::unexpected(layout.error());
  auto spec = spec_of(*layout);
  if (!spec) return std::unexpected(spec.error());
  return WavReader(std::move(file), *layout, *spec);
}

std::expected<void, std::string> WavReader::require_f32() const {
  if (spec_.sample_format == SampleFormat::Float && spec_.bits_per_sample == 32) return {};
  return std::unexpected(fmt::format("samples are not 32-bit float: {} {} bits", sample_format_name(spec_.sample_format),
                                     spec_.bits_per_sample));
}

std::expected<void, std::string> WavReader::seek_f32(std::uint64_t index) {
  // An index past the end is clamped, which makes the next read answer 0. With data at offset 68,
  // index 10 seeks to byte 108.
  next_sample_ = std::min(index, f32_sample_count());
  const std::uint64_t position = layout_.data_offset + next_sample_ * 4;
  if (::fseeko(file_.get(), static_cast<off_t>(position), SEEK_SET) != 0) {
    return std::unexpected(fmt::format("read: {}", std::strerror(errno)));
  }
  return {};
}

std::expected<std::size_t, std::string> WavReader::read_f32(std::span<float> out) {
  const std::uint64_t left = f32_sample_count() - next_sample_;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, out.size()));
  // Means the end of the data, but an empty `out` gives 0 as well.
  if (want == 0) return 0;
  bytes_.resize(want * 4);
  // `want` is already bounded by the data size, so a short read is an error, not a normal end.
  // next_sample_ then keeps its old value.
  if (std::fread(bytes_.data(), 1, bytes_.size(), file_.get()) != bytes_.size()) {
    return std::unexpected(std::ferror(file_.get()) ? fmt::format("read: {}", std::strerror(errno))
                                                    : std::string("read: unexpected end of file"));
  }
  decode_f32(bytes_.data(), out.first(want));
  next_sample_ += want;
  return want;
}

// The stream still owns the descriptor: do not close it, and do not use it after the reader is
// gone.
int WavReader::descriptor() const { return ::fileno(file_.get()); }

// Does not call require_f32(), so integer PCM files are answered too.
std::expected<WavSpec, std::string> read_wav_spec(const std::filesystem::path& path) {
  auto reader = WavReader::open(path);
  if (!reader) return std::unexpected(reader.error());
  return reader->spec();
}

std::expected<WavContents, std::string> read_wav_f32(const std::filesystem::path& path) {
  auto reader = WavReader::open(path);
  if (!reader) return std::unexpected(reader.error());
  if (auto f32 = reader->require_f32(); !f32) return std::unexpected(f32.error());
  // The walk bounds the data chunk by the file's size, so this allocation is never more than the file.
  WavContents contents{reader->spec(), std::vector<float>(static_cast<std::size_t>(reader->f32_sample_count()))};
  // One call is enough: the vector has exactly the sample count, and read_f32() either fills it or
  // fails.
  auto read = reader->read_f32(contents.samples);
  if (!read) return std::unexpected(read.error());
  return contents;
}

}  // namespace fw::audio
