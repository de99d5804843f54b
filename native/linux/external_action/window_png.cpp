// framewell_agent_window_png: a window of the live list as a PNG file (framewell_external_action.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/png_writer.h"
#include "displays/x11_connection.h"
#include "external_action/window_png.h"
#include "framewell_capture.h"
#include "framewell_external_action.h"
#include "sck/held_window_image.h"
#include "windows/window_list.h"

namespace fw::native::external_action {
namespace {

// Applied to the listing and to the picture separately, so the two together can take close to ten
// seconds.
constexpr auto kWaitLimit = std::chrono::seconds(5);

// Runs `work` on a thread of its own and waits for it at most `limit`; none on time-out (the
// thread finishes on its own and its answer is dropped).
template <class T>
std::optional<T> within(std::chrono::milliseconds limit, std::function<T()> work) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<T> answer;
  };
  // Caller and worker both own this block, so a worker that finishes after the time-out still
  // writes to live memory.
  auto shared = std::make_shared<Shared>();
  std::thread([shared, work = std::move(work)] {
    T answer = work();
    std::lock_guard lock(shared->mutex);
    shared->answer = std::move(answer);
    shared->done.notify_all();
  }).detach();
  std::unique_lock lock(shared->mutex);
  // The predicate is tested before the first sleep and after each wake-up, so an answer that came
  // before the wait is not missed.
  if (!shared->done.wait_for(lock, limit, [&] { return shared->answer.has_value(); })) return std::nullopt;
  return std::move(shared->answer);
}

// A display that cannot be opened leaves `found` false as well, so the caller reports it like a
// missing window.
struct Listed {
  bool found = false;
  bool mapped = false;
  int width = 0, height = 0;
};

Listed find_window(uint32_t window_id) {
  Listed listed;
  auto connection = x11::Connection::open();
  if (!connection) return listed;
  for (const WindowInfo& w : list_windows(connection->get(), FW_WINDOW_LIST_ALL_TOP_LEVELS)) {
    if (w.window != window_id) continue;
    XWindowAttributes attributes{};
    listed.found = true;
    listed.mapped = XGetWindowAttributes(connection->get(), w.window, &attributes) && attributes.map_state == IsViewable;
    listed.width = static_cast<int>(w.width);
    listed.height = static_cast<int>(w.height);
    break;
  }
  connection->take_error();
  return listed;
}

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // empty: no image
};

Picture take_picture(uint32_t window_id, int width, int height) {
  Picture picture;
  auto held = HeldWindowImage::hold(window_id);
  if (!held) return picture;
  SampleRef shot = held->shot(width, height);
  if (!shot) return picture;
  picture.width = shot->width;
  picture.height = shot->height;
  picture.rgba.resize(static_cast<std::size_t>(shot->width) * shot->height * 4);
  for (int y = 0; y < shot->height; ++y) {
    // Source rows are `stride` bytes apart and may be padded, output rows are not: with width 3
    // and stride 16, row 2 is read at byte 32 and written at byte 24.
    const std::uint8_t* row = shot->pixels.get() + static_cast<std::size_t>(y) * shot->stride;
    std::uint8_t* out = picture.rgba.data() + static_cast<std::size_t>(y) * shot->width * 4;
    for (int x = 0; x < shot->width; ++x) {
      // Blue and red change places and alpha becomes opaque: bytes 10, 20, 30, 0 turn into 30, 20,
      // 10, 255.
      out[x * 4 + 0] = row[x * 4 + 2];
      out[x * 4 + 1] = row[x * 4 + 1];
      out[x * 4 + 2] = row[x * 4 + 0];
      out[x * 4 + 3] = 255;
    }
  }
  return picture;
}

}  // namespace

int32_t check_png_destination(const char* path) {
  struct stat info {};
  // lstat looks at a link itself, not at its target. A missing parent directory also gives ENOENT
  // and passes here; replace_file then fails with -115 at mkstemp.
  if (::lstat(path, &info) != 0) return errno == ENOENT ? 0 : -115;
  if (S_ISLNK(info.st_mode)) return 0;  // the link itself is replaced
  if (!S_ISREG(info.st_mode)) return -115;
  if (info.st_size == 0) return -115;
  // O_NOFOLLOW makes the open fail if a symlink has taken the file's place since lstat.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -115;
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char head[8] = {};
  const ssize_t read = ::read(fd, head, sizeof head);
  ::close(fd);
  return read == 8 && std::memcmp(head, kSignature, 8) == 0 ? 0 : -115;
}

int32_t replace_file(const char* path, std::span<const std::uint8_t> bytes) {
  if (const int32_t refused = check_png_destination(path); refused != 0) return refused;
  const std::filesystem::path target(path);
  // The sibling sits in the target's own directory because rename works only within one
  // filesystem: for out/a.png it is out/.a.png. plus six characters that mkstemp fills in.
  std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temporary.data());  // 0600
  if (fd < 0) return -115;
  bool written = true;
  // write may take only part of the bytes, so `done` advances by what was taken. An interrupted
  // call is repeated; any other result of zero or less ends the loop as a failure.
  for (std::size_t done = 0; written && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  // fsync comes before the rename so that the path does not come to name data that never reached
  // the disk. Both calls stand left of && so that they run even after a failed write; the
  // descriptor must be closed either way.
  written = ::fsync(fd) == 0 && written;
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(temporary.c_str(), path) != 0) {
    ::unlink(temporary.c_str());
    return -116;
  }
  return 0;
}

}  // namespace fw::native::external_action

extern "C" int32_t framewell_agent_window_png(uint32_t window_id, const char* path, int32_t* width, int32_t* height) {
  namespace ea = fw::native::external_action;
  if (path == nullptr) return -101;
  const auto listed = ea::within<ea::Listed>(ea::kWaitLimit, [window_id] { return ea::find_window(window_id); });
  if (!listed) return -110;
  if (!listed->found) return -111;
  if (listed->width <= 0 || listed->height <= 0) return -112;
  if (!listed->mapped) return -114;  // an unmapped window has no contents on X
  const int w = listed->width, h = listed->height;
  const auto picture = ea::within<ea::Picture>(ea::kWaitLimit, [=] { return ea::take_picture(window_id, w, h); });
  if (!picture) return -113;
  if (picture->rgba.empty()) return -114;
  auto png = fw::capture::encode_rgba_png(static_cast<std::uint32_t>(picture->width),
                                          static_cast<std::uint32_t>(picture->height), picture->rgba);
  if (!png) return -116;
  const int32_t status = ea::replace_file(path, *png);
  // The size is reported even when replace_file fails, so only the status tells whether the file
  // was written.
  if (width != nullptr) *width = picture->width;
  if (height != nullptr) *height = picture->height;
  return status;
}
