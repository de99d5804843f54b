/*
 * Makes posters for many paths at once with a few threads. Each path is sorted by what lies on
 * disk into a recording bundle, a screenshot bundle or a loose image, and each kind has its own
 * poster location and writer. Before writing, a maker claims the poster's path in a process-wide
 * set, so two threads do not write one poster together. Finished posters are announced as they
 * come, while the answer is put together after all threads have ended.
 */
#include "library/capture_posters.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "common/read_limits.h"
#include "common/utf8.h"
#include "library/browser_summary.h"
#include "library/bundle_values.h"
#include "library/capture_poster.h"
#include "library/image_poster.h"
#include "video_poster.h"

namespace fw::library {
namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kVideoPosterWidth = 640;
constexpr std::size_t kMaxWorkers = 4;

// The poster paths being made in this process; a second maker of one path waits for the first.
class PosterPathClaims {
 public:
  static PosterPathClaims& instance() {
    static PosterPathClaims claims;
    return claims;
  }
  void claim(const std::string& poster) {
    std::unique_lock lock(mutex_);
    // Waits only while this very path is busy; makers of other posters go ahead.
    released_.wait(lock, [&] { return !busy_.contains(poster); });
    busy_.insert(poster);
  }
  void release(const std::string& poster) {
    {
      std::lock_guard lock(mutex_);
      busy_.erase(poster);
    }
    // All waiters share one condition, so all are woken: a single wake-up could reach a thread
    // waiting for another path and be lost.
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string> busy_;
};

// Holds a claim for its lifetime, so every early return and exception releases it. A copy would
// release the path twice, hence none is allowed. Claiming the same path again on the same thread
// would wait for ever.
class PosterClaim {
 public:
  explicit PosterClaim(std::string poster) : poster_(std::move(poster)) { PosterPathClaims::instance().claim(poster_); }
  PosterClaim(const PosterClaim&) = delete;
  PosterClaim& operator=(const PosterClaim&) = delete;
  ~PosterClaim() { PosterPathClaims::instance().release(poster_); }

 private:
  std::string poster_;
};

std::optional<std::string> recording_poster(const std::string& bundle, const VideoPosterWriter& write_video) {
  const std::optional<json::Value> metadata = read_json_file(fs::path(bundle) / "recording" / "metadata.json", kProjectDocumentReadBytes);
  if (!metadata) return std::nullopt;
  const BrowserMedia media = browser_media_for_bundle(bundle, *metadata);
  if (!path_exists(media.source)) return std::nullopt;
  const fs::path poster = browser_poster_path(bundle, media);
  PosterClaim claim(poster.native());
  // Tested only once the claim is held, so a thread that had to wait finds the poster its
  // predecessor made.
  if (path_exists(poster)) return path_text(poster);
  if (poster.parent_path().empty()) return std::nullopt;
  std::error_code ec;
  fs::create_directories(poster.parent_path(), ec);
  if (ec) return std::nullopt;
  const std::string video = utf8::lossy(media.source.native()), target = utf8::lossy(poster.native());
  // The writer takes C strings, and an embedded NUL would cut the path short and name another
  // file.
  if (video.find('\0') != std::string::npos || target.find('\0') != std::string::npos) return std::nullopt;
  if (write_video(video.c_str(), target.c_str(), kVideoPosterWidth, media.start) != 1) return std::nullopt;
  return path_text(poster);
}

std::optional<std::string> screenshot_poster(const fs::path& bundle) {
  const fs::path folder = bundle / "screenshot";
  const std::optional<json::Value> metadata = read_json_file(folder / "metadata.json", kProjectDocumentReadBytes);
  if (!metadata) return std::nullopt;
  // A missing or non-text "image_file" falls back to the default name.
  const std::string image = metadata->is_object() ? text_at(*metadata, "image_file").value_or("screenshot.png")
                                                  : std::string("screenshot.png");
  const fs::path poster = folder / "poster.jpg";
  PosterClaim claim(poster.native());
  return write_image_poster(folder / image, poster);
}

}  // namespace

// A folder with both metadata files counts as a recording, as that test comes first. A path that
// is no folder, even a missing one, is handled as a loose image.
std::optional<std::string> generate_capture_poster(std::string_view path, const VideoPosterWriter& write_video) {
  const std::string text(path);
  if (is_folder(text)) {
    if (path_exists(fs::path(text) / "recording" / "metadata.json")) return recording_poster(text, write_video);
    if (path_exists(fs::path(text) / "screenshot" / "metadata.json")) return screenshot_poster(text);
    return std::nullopt;
  }
  const std::optional<fs::path> poster = capture_poster_path(path);
  if (!poster) return std::nullopt;
  PosterClaim claim(poster->native());
  return write_image_poster(text, *poster);
}

std::vector<std::optional<std::string>> ensure_recording_posters(const std::vector<std::string>& paths,
                                                                 const AllowAssetAccess& allow, const EmitEvent& emit,
                                                                 const VideoPosterWriter& write_video) {
  struct Slot {
    std::mutex mutex;
    std::optional<std::string> poster;
  };
  // A mutex cannot be moved, so the slots are created at their final number and the vector must
  // not grow.
  std::vector<Slot> slots(paths.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= paths.size()) return;
      std::optional<std::string> poster = generate_capture_poster(paths[i], write_video);
      if (!poster) continue;
      // Access is opened before the event goes out, so that a page reacting to it can already load
      // the poster. The result is ignored, and the event follows even if opening fails.
      if (allow) (void)allow(fs::path(*poster));
      if (emit) {
        json::OrderedValue payload = json::OrderedValue::object();
        payload["path"] = paths[i];
        payload["poster"] = *poster;
        (void)emit("capture-poster-ready", payload);
      }
      std::lock_guard lock(slots[i].mutex);
      slots[i].poster = std::move(poster);
    }
  };
  // No paths still give one worker, which ends at once; 3 paths give 3 workers and 9 give 4.
  const std::size_t workers = std::min(std::max<std::size_t>(paths.size(), 1), kMaxWorkers);
  std::vector<std::thread> threads;
  std::exception_ptr failure;
  try {
    for (std::size_t w = 0; w < workers; ++w) threads.emplace_back(work);
  } catch (...) {
    // The threads already started must be joined before the exception leaves, since destroying a
    // joinable thread ends the process. They work through the remaining paths first.
    failure = std::current_exception();
  }
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
  std::vector<std::optional<std::string>> answer;
  answer.reserve(slots.size());
  // No lock is needed, because the joins above ended every writer.
  for (Slot& slot : slots) answer.push_back(std::move(slot.poster));
  return answer;
}

VideoPosterWriter native_video_poster_writer() { return framewell_write_video_poster; }

}  // namespace fw::library
