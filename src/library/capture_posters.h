// The posters of library items behind `ensure_recording_posters`: a frame of a recording bundle's
// video (in the bundle's ".cache/browser-posters"), a scaled copy of a screenshot bundle's image
// ("screenshot/poster.jpg") or of a loose image file (the capture poster cache). Blocking I/O; any
// thread. Within the process one poster path is made by one caller at a time; the others wait and
// then find it current.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "library/library_folders.h"

namespace fw::library {

// The native poster writer's shape: video path, poster path, maximum width, seconds → 1 or 0.
using VideoPosterWriter = std::function<std::int32_t(const char*, const char*, std::int32_t, double)>;

// Sends one event to every web view; callable from any thread.
using EmitEvent = std::function<std::expected<void, std::string>(std::string_view event, const json::OrderedValue& payload)>;

// The poster of `path` by its kind, made when missing or outdated; none when it has no poster.
std::optional<std::string> generate_capture_poster(std::string_view path, const VideoPosterWriter& write_video);

// Handles `paths` with min(max(N, 1), 4) worker threads taking indices from one counter; for each
// poster opens its folder through `allow`, then emits "capture-poster-ready" {path, poster}. Answers
// one entry per path, in order (none where there is no poster), once every worker has ended, so after
// every event. Throws std::system_error when a worker thread cannot be started (events already sent
// stay sent).
std::vector<std::optional<std::string>> ensure_recording_posters(const std::vector<std::string>& paths,
                                                                 const AllowAssetAccess& allow, const EmitEvent& emit,
                                                                 const VideoPosterWriter& write_video);

// `framewell_write_video_poster` of the native library.
VideoPosterWriter native_video_poster_writer();

}  // namespace fw::library
