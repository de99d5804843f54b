#include "video_encoder/fragment_durations.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace fw::native {
namespace {

constexpr std::uint64_t kMaxMoov = 1u << 20;  // an empty moov is a few KiB

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
void put32(std::uint8_t* p, std::uint64_t v) {
  const auto x = static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xffffffffu));
  p[0] = static_cast<std::uint8_t>(x >> 24), p[1] = static_cast<std::uint8_t>(x >> 16);
  p[2] = static_cast<std::uint8_t>(x >> 8), p[3] = static_cast<std::uint8_t>(x);
}
void put64(std::uint8_t* p, std::uint64_t v) {
  put32(p, v >> 32);
  put32(p + 4, v & 0xffffffffu);
}

struct Box {
  std::size_t at = 0, size = 0;  // offsets in the moov buffer, header included
  char type[5] = {};
};

// The child boxes of [begin, end); none past a malformed size.
std::vector<Box> children(const std::vector<std::uint8_t>& b, std::size_t begin, std::size_t end) {
  std::vector<Box> out;
  while (begin + 8 <= end) {
    const std::size_t size = be32(&b[begin]);
    if (size < 8 || begin + size > end) break;
    Box box;
    box.at = begin;
    box.size = size;
    std::memcpy(box.type, &b[begin + 4], 4);
    out.push_back(box);
    begin += size;
  }
  return out;
}

// A field of a full box: its offset in the buffer and its width in bytes (0: not in the box).
struct Field {
  std::size_t at = 0;
  int width = 0;
  explicit operator bool() const { return width != 0; }
};

// The time field of a full box whose version-0 layout has `before0` bytes (version 1: `before1`)
// between the version/flags word and it; 4 bytes wide in version 0, 8 in version 1 (`fixed` for a
// field of 4 bytes in both).
Field field_of(const std::vector<std::uint8_t>& b, const Box& box, std::size_t before0, std::size_t before1,
               bool fixed = false) {
  if (box.size < 12) return {};
  const bool v1 = b[box.at + 8] == 1;
  const Field f{box.at + 12 + (v1 ? before1 : before0), fixed ? 4 : v1 ? 8 : 4};
  return f.at + static_cast<std::size_t>(f.width) <= box.at + box.size ? f : Field{};
}

void put_field(std::vector<std::uint8_t>& b, Field field, std::uint64_t value) {
  if (field.width == 8) put64(&b[field.at], value);
  else put32(&b[field.at], value);
}

// Closes a descriptor when it goes.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string write_fragmented_durations(const std::string& path, const std::vector<TrackDuration>& tracks) {
  const FileDescriptor file{::open(path.c_str(), O_RDWR | O_CLOEXEC)};
  const int fd = file.fd;
  if (fd < 0) return fmt::format("open {}: {}", path, std::strerror(errno));
  const auto fail = [&](const char* what) { return fmt::format("{} {}: {}", what, path, std::strerror(errno)); };
  // ftyp, then moov.
  std::uint8_t header[8];
  if (::pread(fd, header, 8, 0) != 8) return fail("read");
  const std::uint64_t ftyp = be32(header);
  if (std::memcmp(header + 4, "ftyp", 4) != 0 || ftyp < 8) return {};
  if (::pread(fd, header, 8, static_cast<off_t>(ftyp)) != 8) return fail("read");
  const std::uint64_t moov_size = be32(header);
  if (std::memcmp(header + 4, "moov", 4) != 0 || moov_size < 8 || moov_size > kMaxMoov) return {};
  std::vector<std::uint8_t> moov(moov_size);
  if (::pread(fd, moov.data(), moov.size(), static_cast<off_t>(ftyp)) != static_cast<ssize_t>(moov.size()))
    return fail("read");

  Field mvhd_duration;
  std::uint32_t movie_timescale = 0;
  std::uint64_t movie_duration = 0;
  struct Trak {
    Box tkhd, mdhd;
    bool have_tkhd = false, have_mdhd = false;
  };
  std::vector<Trak> traks;
  for (const Box& box : children(moov, 8, moov.size())) {
    if (std::strcmp(box.type, "mvhd") == 0) {
      // version 0: creation, modification (4 each), timescale, duration; version 1: 8, 8, 4, 8.
      mvhd_duration = field_of(moov, box, 12, 20);
      if (const Field scale = field_of(moov, box, 8, 16, true); scale && mvhd_duration)
        movie_timescale = be32(&moov[scale.at]);
    } else if (std::strcmp(box.type, "trak") == 0) {
      Trak trak;
      for (const Box& inner : children(moov, box.at + 8, box.at + box.size)) {
        if (std::strcmp(inner.type, "tkhd") == 0) trak.tkhd = inner, trak.have_tkhd = true;
        if (std::strcmp(inner.type, "mdia") != 0) continue;
        for (const Box& media : children(moov, inner.at + 8, inner.at + inner.size))
          if (std::strcmp(media.type, "mdhd") == 0) trak.mdhd = media, trak.have_mdhd = true;
      }
      traks.push_back(trak);
    }
  }
  if (!mvhd_duration || movie_timescale == 0) return {};
  for (const Trak& trak : traks) {
    if (!trak.have_tkhd || !trak.have_mdhd) continue;
    // tkhd: creation, modification, track_ID, reserved, duration (version 1: 8, 8, 4, 4, 8).
    const Field id_field = field_of(moov, trak.tkhd, 8, 16, true);
    if (!id_field) continue;
    const std::uint32_t id = be32(&moov[id_field.at]);
    const auto it = std::find_if(tracks.begin(), tracks.end(), [&](const TrackDuration& t) { return t.track_id == id; });
    if (it == tracks.end() || it->timescale == 0) continue;
    const Field tkhd_duration = field_of(moov, trak.tkhd, 16, 24);
    const Field mdhd_duration = field_of(moov, trak.mdhd, 12, 20);
    if (!tkhd_duration || !mdhd_duration) continue;
    const std::uint64_t in_movie = it->duration * movie_timescale / it->timescale;
    put_field(moov, tkhd_duration, in_movie);
    put_field(moov, mdhd_duration, it->duration);
    movie_duration = std::max(movie_duration, in_movie);
  }
  put_field(moov, mvhd_duration, movie_duration);
  if (::pwrite(fd, moov.data(), moov.size(), static_cast<off_t>(ftyp)) != static_cast<ssize_t>(moov.size()))
    return fail("write");
  if (::fdatasync(fd) != 0) return fail("sync");
  return {};
}

}  // namespace fw::native
