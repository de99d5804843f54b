/*
 * Builds the project value for a bundle that has a recording video but no metadata.
 * load_recording_folder first tries the fixed names, then falls back to a scan by extension, and
 * for MP4-family files asks has_moov_box whether the container can be used before it looks for
 * audio. Sizes, duration and areas are filled with zeros, nulls and empty arrays, as nothing here
 * decodes the video. Failures travel back as finished message texts in std::expected.
 */
#include "library/recording_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "common/utf8.h"
#include "common/file_read.h"
#include "library/bundle_values.h"

namespace fw::library {
namespace {

// The order is the priority: with both "screen.mp4" and "recording.mov" present, "screen.mp4" is
// taken.
constexpr std::array<std::string_view, 5> kVideoNames = {"recording.mp4", "screen.mp4", "video.mp4",
                                                         "recording.mov", "screen.mov"};
constexpr std::array<std::string_view, 3> kAudioNames = {"audio.wav", "audio-system.wav", "audio-system-raw.wav"};
constexpr std::array<std::string_view, 4> kMicNames = {"audio-mic.wav", "audio-mic-raw.wav", "mic.wav",
                                                       "mic-raw.wav"};

// Works on bytes and ignores the locale; bytes of multi-byte UTF-8 characters lie outside A-Z and
// pass through unchanged.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_video_extension(std::string_view lowered) {
  return lowered == "mp4" || lowered == "mov" || lowered == "m4v" || lowered == "webm" || lowered == "mkv";
}

// "webm" and "mkv" count as video but are not built from these boxes, so a walk would reject good
// files.
bool needs_container_walk(std::string_view name) {
  auto ext = name_extension(name);
  if (!ext) return false;
  const std::string lowered = ascii_lower(*ext);
  return lowered == "mp4" || lowered == "mov" || lowered == "m4v";
}

// Owns a read descriptor; closes it whatever the outcome.
class ReadFd {
 public:
  explicit ReadFd(int fd) : fd_(fd) {}
  // A copy would close the same descriptor a second time, possibly after the number had been given
  // to another file.
  ReadFd(const ReadFd&) = delete;
  ReadFd& operator=(const ReadFd&) = delete;
  ~ReadFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads exactly `size` bytes at the current offset; an early end of file is a failure.
std::expected<void, std::string> read_exact(int fd, unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // read may deliver fewer bytes than asked, so the loop goes on from `done`; a call interrupted
    // by a signal is simply repeated.
    const ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_error_text(errno));
    // has_moov_box checks the remaining length before its reads, so an end of file here means the
    // file shrank after its size was taken.
    if (n == 0) return std::unexpected(std::string("failed to fill whole buffer"));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// The bytes 00 00 00 20 give 32. With more than 8 bytes the first ones would be shifted out.
std::uint64_t big_endian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

std::string inspect_error(const std::string& cause) { return fmt::format("Failed to inspect video container: {}", cause); }

}  // namespace

std::optional<std::string> first_existing_regular_file(const std::filesystem::path& folder,
                                                       std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    if (is_plain_file(folder / name)) return std::string(name);
  }
  return std::nullopt;
}

std::vector<std::string> scan_recording_videos(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code forms keep a missing or unreadable folder from throwing; the loop then does not
  // run and the result is empty.
  std::filesystem::directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The chosen name ends up in a JSON string, so a name that is not valid UTF-8 is passed over.
    if (!utf8::is_valid(name) || !is_plain_file(it->path())) continue;
    auto ext = name_extension(name);
    if (ext && is_video_extension(ascii_lower(*ext))) names.push_back(name);
  }
  return names;
}

std::expected<bool, std::string> has_moov_box(const std::filesystem::path& video) {
  // Only a regular file is walked: a FIFO or device in the video's place is refused without blocking.
  auto opened = open_regular_file(video);
  if (!opened) return std::unexpected(fmt::format("Failed to open video file: {}", opened.error().text));
  ReadFd fd(opened->release());
  const std::uint64_t file_size = opened->size();
  // No header fits in fewer than 8 bytes; that is a verdict of "no moov", not an error.
  if (file_size < 8) return false;

  std::uint64_t offset = 0;
  for (;;) {
    // offset + 8 <= file_size holds here, so the offset fits off_t.
    if (::lseek(fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
      return std::unexpected(inspect_error(os_error_text(errno)));
    }
    unsigned char header[8];
    if (auto read = read_exact(fd.get(), header, sizeof header); !read) return std::unexpected(inspect_error(read.error()));
    // The type is tested before the size, so a "moov" header counts even when its size is 0 or
    // runs past the end of the file.
    if (header[4] == 'm' && header[5] == 'o' && header[6] == 'o' && header[7] == 'v') return true;

    const std::uint64_t s = big_endian(header, 4);
    std::uint64_t box_size = s;
    std::uint64_t header_length = 8;
    // Size 1 says that the real size follows as 64 bits. The descriptor already stands behind the
    // first 8 bytes, so no seek is needed, but 16 bytes must remain from `offset`.
    if (s == 1) {
      if (offset > file_size || file_size - offset < 16) return false;
      unsigned char large[8];
      if (auto read = read_exact(fd.get(), large, sizeof large); !read) return std::unexpected(inspect_error(read.error()));
      box_size = big_endian(large, 8);
      header_length = 16;
    } else if (s == 0) {
      // Size 0 means the box reaches to the end of the file, so no further box can follow.
      return false;
    }
    // A size below the header's own length would set the next step inside this header; size 4 at
    // offset 32 would lead to 36.
    if (box_size < header_length) return false;
    // Tested by subtraction because the sum could wrap around to a small offset and send the walk
    // backwards.
    if (box_size > std::numeric_limits<std::uint64_t>::max() - offset) return false;
    offset += box_size;
    // Restores what the top of the loop relies on. A 116-byte box at 32 leads to 148; in a file of
    // 156 bytes exactly one more header fits.
    if (offset > file_size || file_size - offset < 8) return false;
  }
}

std::expected<json::Value, std::string> load_recording_folder(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path) / "recording";
  std::optional<std::string> video = first_existing_regular_file(folder, kVideoNames);
  if (!video) {
    std::vector<std::string> found = scan_recording_videos(folder);
    if (found.empty()) return std::unexpected(fmt::format("No recording/metadata.json or recording video found in {}", path));
    // Directory order is not defined, so taking the least name makes the choice repeatable.
    video = *std::min_element(found.begin(), found.end());  // bytewise: "Z.mp4" before "a.mp4"
  }
  const std::filesystem::path video_path = folder / *video;
  // The fixed names all end in mp4 or mov and are therefore walked; a scanned name may skip this.
  if (needs_container_walk(*video)) {
    auto moov = has_moov_box(video_path);
    if (!moov) return std::unexpected(std::move(moov.error()));
    // A failed walk was returned above with its own text; this is a walk that succeeded and met no
    // "moov".
    if (!*moov) {
      return std::unexpected(fmt::format(
          "Recording video is incomplete or damaged: {} is missing MP4 metadata (moov atom)", path_text(video_path)));
    }
  }
  const auto audio = first_existing_regular_file(folder, kAudioNames);
  const auto mic = first_existing_regular_file(folder, kMicNames);

  json::Value media = json::Value::object();
  // Name and flag come from the same optional, so a null name goes with a false flag.
  media["audioFile"] = audio ? json::Value(*audio) : json::Value(nullptr);
  media["hasAudioFile"] = audio.has_value();
  media["micAudioFile"] = mic ? json::Value(*mic) : json::Value(nullptr);
  media["hasMicAudioFile"] = mic.has_value();
  media["cameraFiles"] = json::Value::array();
  media["hasCameraFiles"] = false;

  json::Value project = json::Value::object();
  project["kind"] = "recording";
  project["filePath"] = path_text(video_path);
  // Doubles, not integers, so that they are written as 0.0.
  project["width"] = 0.0;
  project["height"] = 0.0;
  project["duration"] = 0.0;
  project["projectDir"] = path;
  project["hasRecordingMetadata"] = false;
  project["extraRecordings"] = json::Value::array();
  project["recordingArea"] = nullptr;
  project["cursorUnionBox"] = nullptr;
  project["sourceAreas"] = json::Value::array();
  project["mediaFiles"] = std::move(media);
  return project;
}

}  // namespace fw::library
