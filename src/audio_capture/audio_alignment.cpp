/*
 * Turns millisecond clock times into frame counts and builds a WAV that starts and ends with the
 * video, by the cheapest route the input allows. Both alignment entry points go through align,
 * which works out skip, silence and copy lengths and then tries reuse_raw_file,
 * write_aligned_ranges or the sample-by-sample writer. The first shifts blocks of the raw file
 * itself, the second copies byte ranges into a new file, and the third serves sizes beyond the
 * header's limit. Trimming by file position uses the writer route alone. remove_raw_audio belongs
 * after a finished alignment, because it takes the aligned file's size as proof of success.
 */
#include "audio_capture/audio_alignment.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "audio/wav_file.h"
#include "common/atomic_file.h"

namespace fw::audio {
namespace {

// Truncating conversion of a double: negative or undefined gives 0, too large the largest value.
std::uint64_t saturating_frames(double value) {
  // The negated test also catches NaN, for which every comparison is false; value <= 0 would let
  // it through to the cast.
  if (!(value > 0)) return 0;
  // As a double this literal rounds to 2^64, the first value that no longer fits. Converting it or
  // anything larger would be undefined behaviour, hence >= and not >.
  if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

// Copies `count` samples from sample `first` of `reader` to `writer`, one block at a time.
std::expected<void, std::string> copy_samples(WavReader& reader, WavWriter& writer, std::uint64_t first,
                                              std::uint64_t count, std::string_view read_failure,
                                              std::string_view write_failure) {
  // Positions and counts here are single samples, not frames, so callers multiply by the channel
  // count first. The two prefixes let each caller keep its own error wording.
  if (auto ok = reader.seek_f32(first); !ok) return std::unexpected(fmt::format("{}{}", read_failure, ok.error()));
  // A count of 0 gives an empty block, and the loop below is then not entered.
  std::vector<float> block(std::min<std::uint64_t>(count, kWavBlockSamples));
  while (count > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, block.size()));
    auto got = reader.read_f32(std::span<float>(block.data(), want));
    if (!got) return std::unexpected(fmt::format("{}{}", read_failure, got.error()));
    if (*got == 0) break;  // the data ended; the counts come from its size, so only a shrunk file gets here
    // Only the part of the block that was filled is written, since a read may return fewer samples
    // than asked for.
    auto written = writer.write_samples(std::span<const float>(block.data(), *got));
    if (!written) return std::unexpected(fmt::format("{}{}", write_failure, written.error()));
    // A short count without an error is how the writer reports its limit. It has to become a
    // failure here, or the output would end early unnoticed.
    if (*written < *got) return std::unexpected(fmt::format("{}write: the WAV size limit is reached", write_failure));
    count -= *got;
  }
  return {};
}

// Copies `size` bytes from `from` at `from_offset` to `to` at `to_offset` inside the kernel, with a
// plain read and write where the file systems cannot. Errors: "read: <cause>", "write: <cause>".
std::expected<void, std::string> copy_range(int from, std::uint64_t from_offset, int to, std::uint64_t to_offset,
                                            std::uint64_t size) {
  // Explicit offsets leave the descriptors' own file positions alone, so the reader's position is
  // not disturbed. copy_file_range advances both variables itself.
  loff_t in = static_cast<loff_t>(from_offset), out = static_cast<loff_t>(to_offset);
  bool in_kernel = true;
  std::vector<char> buffer;
  while (size > 0) {
    // At most 1 GiB is asked for per call; the loop carries on from wherever the kernel stopped.
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size, 1u << 30));
    ssize_t n = -1;
    if (in_kernel) {
      n = ::copy_file_range(from, &in, to, &out, chunk, 0);
      // These codes mean that the kernel cannot copy between these two files, not that the data is
      // bad. A failed call has not moved the offsets, so the plain loop resumes at the same byte,
      // even after earlier chunks went through.
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        in_kernel = false;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // The kernel does not say which side failed, so the error counts as a write. The prefix
      // matters: write_aligned_ranges picks its message by whether the text starts with "read".
      if (n < 0) return std::unexpected(fmt::format("write: {}", std::strerror(errno)));
    } else {
      // The 1 MiB buffer is allocated on the first fallback pass; later passes find it at that
      // size already.
      buffer.resize(1u << 20);
      n = ::pread(from, buffer.data(), std::min(chunk, buffer.size()), in);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(fmt::format("read: {}", std::strerror(errno)));
      // pwrite may take only part of the buffer, so the rest is offered again at out + done until
      // the whole read is stored.
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::pwrite(to, buffer.data() + done, static_cast<std::size_t>(n - done), out + done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return std::unexpected(fmt::format("write: {}", std::strerror(errno)));
        done += w;
      }
      in += n;
      // pread and pwrite do not move the offsets, so this branch advances them by hand to match
      // what copy_file_range does.
      out += n;
    }
    // Both branches meet here. Without this test a read of 0 bytes would leave size unchanged and
    // the loop would not end.
    if (n == 0) return std::unexpected("read: unexpected end of file");  // the raw file shrank meanwhile
    size -= static_cast<std::uint64_t>(n);
  }
  return {};
}

// The aligned file without rewriting samples: the finalised header, `silence_bytes` of zeros (a hole
// that reads as zeros) and `copy_bytes` of the raw file's data from `source_offset`, through a
// temporary sibling renamed over `output`. The same bytes as the writer gives for the same samples.
std::expected<void, std::string> write_aligned_ranges(const WavReader& reader, const std::filesystem::path& output,
                                                      std::uint64_t silence_bytes, std::uint64_t source_offset,
                                                      std::uint64_t copy_bytes) {
  // rename works only within one file system, which a name beside the output provides.
  const std::filesystem::path temporary = temporary_sibling(output);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return std::unexpected(fmt::format("Failed to create output: open {}: {}", temporary.string(), std::strerror(errno)));
  }
  bool kept = false;
  // Runs on every return path: closes the descriptor if it is still open and deletes the temporary
  // file unless it was renamed. `kept` is a reference so that the assignment at the end is seen
  // here, while `fd` is a copy that must be reset through `cleanup`.
  struct Cleanup {
    int fd;
    const std::filesystem::path& temporary;
    bool& kept;
    ~Cleanup() {
      if (fd >= 0) ::close(fd);
      if (!kept) ::unlink(temporary.c_str());
    }
  } cleanup{fd, temporary, kept};
  // The narrowing to 32 bits relies on the caller having checked `fits` first.
  const auto header =
      recorder_wav_header(reader.spec(), static_cast<std::uint32_t>(silence_bytes + copy_bytes));
  if (::pwrite(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) {
    return std::unexpected(fmt::format("Failed to create output: write: {}", std::strerror(errno)));
  }
  // Growing a file with ftruncate makes the new part read as zeros. For 40 ms at 48 kHz stereo
  // float that is 1920 frames or 15360 bytes, so the file becomes 68 + 15360 = 15428 bytes long
  // and the samples start there.
  if (silence_bytes > 0 && ::ftruncate(fd, static_cast<off_t>(kWavHeaderBytes + silence_bytes)) != 0) {
    return std::unexpected(fmt::format("write silence: write: {}", std::strerror(errno)));
  }
  if (auto copied = copy_range(reader.descriptor(), source_offset, fd, kWavHeaderBytes + silence_bytes, copy_bytes);
      !copied) {
    return std::unexpected(copied.error().starts_with("read")
                               ? fmt::format("Failed to read audio samples: {}", copied.error())
                               : fmt::format("write sample: {}", copied.error()));
  }
  // Closed by hand because close can still report a delayed write error, which must stop the
  // rename. The field is reset before the result is tested, so that the destructor does not close
  // the same number twice.
  const int closed = ::close(fd);
  cleanup.fd = -1;
  if (closed != 0) return std::unexpected(fmt::format("finalize: close: {}", std::strerror(errno)));
  // Replaces an existing output in one step: whoever opens the path gets either the old file or
  // the complete new one.
  if (::rename(temporary.c_str(), output.c_str()) != 0) {
    return std::unexpected(
        fmt::format("finalize: rename {} -> {}: {}", temporary.string(), output.string(), std::strerror(errno)));
  }
  kept = true;
  return {};
}

// The raw file made into the aligned one where that writes only what changes: renamed to a
// temporary sibling of `output`, its first `skip_bytes` of samples cut out (collapse range) or
// `silence_bytes` of zeros put before them (insert range: a hole), its header patched to the
// finalised one and its tail cut off, then renamed over `output`. Possible when the raw header is
// the recorder's own and the shift is 0 or whole file-system blocks; answers false, with nothing
// changed, otherwise (or where the file system refuses). Once the samples have moved, a failure
// renames the file back to `raw_path` (then holding the aligned samples) and answers the error.
std::expected<bool, std::string> reuse_raw_file(const WavReader& reader, const std::filesystem::path& raw_path,
                                                const std::filesystem::path& output, std::uint64_t skip_bytes,
                                                std::uint64_t silence_bytes, std::uint64_t copy_bytes) {
  const WavLayout& layout = reader.layout();
  // The shifting below assumes that samples start right after a header of exactly this size.
  if (layout.data_offset != kWavHeaderBytes) return false;
  const auto raw_header = recorder_wav_header(reader.spec(), layout.data_size);
  std::vector<unsigned char> found(kWavHeaderBytes);
  // The header is compared byte for byte with the one the recorder would write for this format and
  // data size. Even a zeroed RIFF size field, which readers tolerate, sends the file to the copy.
  if (::pread(reader.descriptor(), found.data(), found.size(), 0) != static_cast<ssize_t>(found.size()) ||
      found != raw_header) {
    return false;
  }
  const std::uint64_t shift = skip_bytes + silence_bytes;  // one of the two is 0
  struct stat status {};
  if (::fstat(reader.descriptor(), &status) != 0 || status.st_blksize <= 0) return false;
  // Collapse and insert accept whole blocks only. With 4096-byte blocks and 384 bytes per ms, 32
  // ms is 12288 bytes or three blocks and passes, while 40 ms is 15360 bytes or 3.75 blocks and
  // does not. A shift of 0 passes on any block size.
  if (shift % static_cast<std::uint64_t>(status.st_blksize) != 0) return false;

  const std::filesystem::path temporary = temporary_sibling(output);
  // Opened before the rename, so that a file without write permission is turned down while still
  // under its own name. The descriptor follows the file through the renames.
  const int fd = ::open(raw_path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};
  if (::rename(raw_path.c_str(), temporary.c_str()) != 0) return false;  // another file system, say
  // For failures after the rename: closes the file and puts it back under its raw name. The
  // message arrives already formatted, so the calls in here cannot overwrite the errno it reports.
  const auto give_back = [&](std::string error) -> std::expected<bool, std::string> {
    if (closer.fd >= 0) ::close(closer.fd);
    closer.fd = -1;
    (void)::rename(temporary.c_str(), raw_path.c_str());
    return std::unexpected(std::move(error));
  };
  if (shift > 0) {
    // Both modes work from offset 0, header included. Collapsing moves the sample at 68 +
    // skip_bytes to offset 68, leaving old sample bytes where the header belongs; inserting moves
    // the old header to offset silence_bytes and the samples to 68 + silence_bytes.
    const int mode = skip_bytes > 0 ? FALLOC_FL_COLLAPSE_RANGE : FALLOC_FL_INSERT_RANGE;
    if (::fallocate(fd, mode, 0, static_cast<off_t>(shift)) != 0) {
      ::close(closer.fd);
      closer.fd = -1;
      // Answering false promises an untouched raw file, so its name must be restored first. If
      // that fails, an error is the only honest answer.
      if (::rename(temporary.c_str(), raw_path.c_str()) != 0) {
        return std::unexpected(fmt::format("finalize: rename {} -> {}: {}", temporary.string(), raw_path.string(),
                                           std::strerror(errno)));
      }
      return false;  // unchanged: the copy does it
    }
  }
  const auto header = recorder_wav_header(reader.spec(), static_cast<std::uint32_t>(silence_bytes + copy_bytes));
  // Overwrites the first 68 bytes, which hold the old header, sample bytes left by the collapse,
  // or the start of the hole.
  if (::pwrite(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) {
    return give_back(fmt::format("Failed to create output: write: {}", std::strerror(errno)));
  }
  if (silence_bytes > 0) {
    // The raw header, moved behind the inserted hole, becomes silence.
    const std::vector<char> zeros(kWavHeaderBytes, 0);
    // With 64 ms of silence, 24576 bytes, the old header lies at 24576 to 24643. The silence runs
    // from 68 to 24643, so exactly its last 68 bytes need clearing.
    if (::pwrite(fd, zeros.data(), zeros.size(), static_cast<off_t>(silence_bytes)) !=
        static_cast<ssize_t>(zeros.size())) {
      return give_back(fmt::format("write silence: write: {}", std::strerror(errno)));
    }
  }
  // Drops the audio past the video's end. A 1 s raw file of 384068 bytes kept for 500 ms with no
  // shift ends at 68 + 192000 = 192068 bytes.
  if (::ftruncate(fd, static_cast<off_t>(kWavHeaderBytes + silence_bytes + copy_bytes)) != 0) {
    return give_back(fmt::format("write sample: write: {}", std::strerror(errno)));
  }
  const int closed = ::close(closer.fd);
  // Reset before any call to give_back, which then only renames.
  closer.fd = -1;
  if (closed != 0) return give_back(fmt::format("finalize: close: {}", std::strerror(errno)));
  if (::rename(temporary.c_str(), output.c_str()) != 0) {
    return give_back(
        fmt::format("finalize: rename {} -> {}: {}", temporary.string(), output.string(), std::strerror(errno)));
  }
  return true;
}

// The alignment of align_audio_to_video; with `reuse` (non-null) the raw file may become the output
// (reuse_raw_file), and *reuse tells whether it did.
std::expected<void, std::string> align(const std::filesystem::path& raw_path, const std::filesystem::path& output_path,
                                       std::int64_t first_audio_ms, std::int64_t first_video_ms,
                                       std::int64_t last_video_ms, std::string* progress, bool* reuse) {
  const auto say = [progress](const std::string& line) {
    if (progress) {
      *progress += line;
    } else {
      fmt::print(stdout, "{}", line);
    }
  };
  const std::int64_t span = last_video_ms - first_video_ms;
  // Checked before the raw file is opened, so a refused span touches no file.
  if (span < 1) return std::unexpected(fmt::format("invalid video span {}ms", span));
  // The sign decides the case, and at most one of skip and silence is above 0. Audio at 880 ms
  // against video at 1000 gives -120, so 120 ms are skipped; audio at 1040 gives 40 ms of silence.
  const std::int64_t lag = first_audio_ms - first_video_ms;
  const std::int64_t skip_ms = lag < 0 ? -lag : 0;
  const std::int64_t silence_ms = lag > 0 ? lag : 0;
  // Silence uses up part of the span: 500 ms with 40 ms of silence keeps 460 ms of audio. The
  // result is negative when the audio began after the last video frame; the progress line shows it
  // as it is and the frame count below clamps it to 0.
  const std::int64_t keep_ms = span - silence_ms;
  say(fmt::format(
      "🔗 Aligning audio to video: video=[{}..{}]ms audio_first={}ms (lag={}ms) → skip {}ms / silence {}ms / "
      "keep {}ms\n",
      first_video_ms, last_video_ms, first_audio_ms, lag, skip_ms, silence_ms, keep_ms));

  auto reader = WavReader::open(raw_path);
  if (!reader) return std::unexpected(fmt::format("Failed to open audio file: {}", reader.error()));
  const WavSpec spec = reader->spec();
  const std::int64_t rate = spec.sample_rate;
  const std::uint64_t channels = spec.channels;
  // Multiplying before dividing keeps the fraction of a second: 120 * 48000 / 1000 = 5760 frames.
  // What is left below one frame is cut off.
  std::uint64_t skip_frames = static_cast<std::uint64_t>(skip_ms * rate / 1000);
  const std::uint64_t silence_frames = static_cast<std::uint64_t>(silence_ms * rate / 1000);
  const std::uint64_t keep_frames = static_cast<std::uint64_t>(std::max<std::int64_t>(keep_ms, 0) * rate / 1000);

  if (auto f32 = reader->require_f32(); !f32) return std::unexpected(fmt::format("Failed to read audio samples: {}", f32.error()));
  const std::uint64_t available = reader->f32_sample_count() / channels;
  // Must come before the subtraction below, which is unsigned and would wrap around if the skip
  // exceeded the audio there is.
  skip_frames = std::min(skip_frames, available);
  const std::uint64_t copy_frames = std::min(available - skip_frames, keep_frames);

  // A 32-bit float takes 4 bytes, so a stereo frame is 8. Working in whole frames keeps the
  // channels from swapping at a cut.
  const std::uint64_t frame_bytes = channels * 4;
  // The limit is rounded down to whole frames: a limit of 100 bytes with 12-byte frames would
  // allow 96. Both fast routes depend on this result for their 32-bit size fields.
  const bool fits = (silence_frames + copy_frames) * frame_bytes <= kMaxWavDataBytes / frame_bytes * frame_bytes;
  bool reused = false;
  if (reuse && fits) {
    auto done = reuse_raw_file(*reader, raw_path, output_path, skip_frames * frame_bytes, silence_frames * frame_bytes,
                               copy_frames * frame_bytes);
    // An error ends the alignment here instead of falling back to the copy, since the raw file may
    // already hold shifted samples; only a false answer leaves it fit for copying.
    if (!done) return std::unexpected(done.error());
    reused = *done;
  }
  if (reuse) *reuse = reused;
  if (reused) {
    // written in place
  } else if (fits) {
    if (auto ok = write_aligned_ranges(*reader, output_path, silence_frames * frame_bytes,
                                       reader->layout().data_offset + skip_frames * frame_bytes,
                                       copy_frames * frame_bytes);
        !ok) {
      return std::unexpected(ok.error());
    }
  } else {
    // Past what the size fields can state: the writer stops at its limit with its own text.
    auto output = WavReplacement::create(output_path, spec);
    if (!output) return std::unexpected(fmt::format("Failed to create output: {}", output.error()));
    // The writer appends, so silence has to go in before the samples.
    if (auto ok = output->writer().write_silence(silence_frames * channels); !ok) {
      return std::unexpected(fmt::format("write silence: {}", ok.error()));
    }
    if (auto ok = copy_samples(*reader, output->writer(), skip_frames * channels, copy_frames * channels,
                               "Failed to read audio samples: ", "write sample: ");
        !ok) {
      return std::unexpected(ok.error());
    }
    if (auto ok = output->commit(); !ok) return std::unexpected(fmt::format("finalize: {}", ok.error()));
  }
  // Printed the same way for all three routes, so the text does not reveal which one ran.
  say(fmt::format("✅ Aligned audio: {} silence + {} samples per channel = {:.2f}s\n", silence_frames, copy_frames,
                  static_cast<double>(silence_frames + copy_frames) / static_cast<double>(rate)));
  return {};
}

}  // namespace

std::expected<void, std::string> align_audio_to_video(const std::filesystem::path& raw_path,
                                                      const std::filesystem::path& output_path,
                                                      std::int64_t first_audio_ms, std::int64_t first_video_ms,
                                                      std::int64_t last_video_ms, std::string* progress) {
  // The null `reuse` keeps reuse_raw_file out of play, so the raw file is only read.
  return align(raw_path, output_path, first_audio_ms, first_video_ms, last_video_ms, progress, nullptr);
}

std::expected<bool, std::string> align_audio_reusing_raw(const std::filesystem::path& raw_path,
                                                         const std::filesystem::path& output_path,
                                                         std::int64_t first_audio_ms, std::int64_t first_video_ms,
                                                         std::int64_t last_video_ms, std::string* progress) {
  bool reused = false;
  if (auto done = align(raw_path, output_path, first_audio_ms, first_video_ms, last_video_ms, progress, &reused);
      !done) {
    return std::unexpected(done.error());
  }
  return reused;
}

std::string removed_raw_audio_line(const std::filesystem::path& raw_path) {
  return fmt::format("🧹 Removed raw audio after trim: {}\n", raw_path.string());
}

void remove_raw_audio(const std::filesystem::path& raw_path, const std::filesystem::path& aligned_path,
                      std::string* progress) {
  std::error_code error;
  const auto aligned_size = std::filesystem::file_size(aligned_path, error);
  // A missing or empty aligned file means there is no proven replacement, so the raw file stays.
  // An aligned file with only a header still counts, because its size is 68 and not 0.
  if (error || aligned_size == 0) return;
  (void)std::filesystem::status(raw_path, error);
  // A raw file that is already gone, or cannot be examined, ends the call without a line.
  if (error || !std::filesystem::exists(raw_path)) return;
  if (std::filesystem::remove(raw_path, error) && !error) {
    const std::string line = removed_raw_audio_line(raw_path);
    if (progress) {
      *progress += line;
    } else {
      fmt::print(stdout, "{}", line);
    }
  } else {
    fmt::print(stderr, "⚠️ Failed to remove raw audio {}: {}\n", raw_path.string(), error.message());
  }
}

void sync_to_disk_later(std::vector<std::filesystem::path> files) {
  if (files.empty()) return;
  // The closure owns the moved list, because the thread outlives this call and the parameter.
  auto sync_all = [files = std::move(files)] {
    for (const auto& file : files) {
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      // One file that cannot be opened does not keep the others from being synced.
      if (fd < 0) continue;
      ::fdatasync(fd);
      ::close(fd);
    }
  };
  try {
    // Nobody joins the thread, so callers get no word of completion, and a process that exits
    // early cuts the work short.
    std::thread(std::move(sync_all)).detach();
  } catch (...) {
    // No thread: the kernel writes the files back on its own schedule.
  }
}

std::expected<void, std::string> trim_audio_to_video(const std::filesystem::path& input_path,
                                                     const std::filesystem::path& output_path, std::int64_t start_ms,
                                                     std::int64_t end_ms) {
  fmt::print(stdout, "✂️  Trimming audio to match video: {}ms to {}ms\n", start_ms, end_ms);
  fmt::print(stdout, "   Input: {}\n", input_path.string());
  fmt::print(stdout, "   Output: {}\n", output_path.string());
  auto reader = WavReader::open(input_path);
  if (!reader) return std::unexpected(fmt::format("Failed to open audio file for trimming: {}", reader.error()));
  const WavSpec spec = reader->spec();
  fmt::print(stdout, "   Audio format: {}Hz, {} channels, {} bits, {}\n", spec.sample_rate, spec.channels,
             spec.bits_per_sample, sample_format_name(spec.sample_format));
  const double rate = spec.sample_rate;
  // A start before the file's beginning becomes 0: -10 ms at 48 kHz is -480.0 and saturates, while
  // 10 ms gives frame 480.
  std::uint64_t start_frame = saturating_frames(static_cast<double>(start_ms) / 1000.0 * rate);
  std::uint64_t end_frame = saturating_frames(static_cast<double>(end_ms) / 1000.0 * rate);
  fmt::print(stdout, "   Trimming from sample {} to {} (per channel)\n", start_frame, end_frame);

  if (auto f32 = reader->require_f32(); !f32) return std::unexpected(fmt::format("Failed to read audio samples: {}", f32.error()));
  const std::uint64_t channels = spec.channels;
  const std::uint64_t available = reader->f32_sample_count() / channels;
  fmt::print(stdout, "   Original audio: {} samples per channel ({:.2f}s)\n", available,
             static_cast<double>(available) / rate);
  // Clamping both ends lets an end past the file mean "to the end": 5000 ms on a 100 ms file is
  // 240000, cut to 4800.
  start_frame = std::min(start_frame, available);
  end_frame = std::min(end_frame, available);
  // Catches equal and reversed ends as well as a range wholly past the audio: 200 to 300 ms of a
  // 100 ms file clamps to 4800 and 4800. It comes before the output is created, so a refusal
  // leaves an existing output alone.
  if (start_frame >= end_frame) return std::unexpected("Invalid trim range: start >= end");
  const std::uint64_t kept = end_frame - start_frame;
  fmt::print(stdout, "   Trimmed audio: {} samples per channel ({:.2f}s)\n", kept, static_cast<double>(kept) / rate);

  auto output = WavReplacement::create(output_path, spec);
  if (!output) return std::unexpected(fmt::format("Failed to create trimmed audio file: {}", output.error()));
  if (auto ok = copy_samples(*reader, output->writer(), start_frame * channels, kept * channels,
                             "Failed to read audio samples: ", "Failed to write trimmed sample: ");
      !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = output->commit(); !ok) return std::unexpected(fmt::format("Failed to finalize trimmed audio: {}", ok.error()));
  fmt::print(stdout, "✅ Audio trimmed successfully to match video exactly\n");
  return {};
}

}  // namespace fw::audio
