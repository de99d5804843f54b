// The record of the one running screen recording, kept in the session slot (session_state.h), and
// the cells its threads share. Fields are documented with who writes them while the take runs; the
// stream, thread and device owners of the start are added by the start itself.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "recording/capture_types.h"
#include "recording/recording_options.h"
#include "recording_clock/recording_clock.h"

namespace fw::recording {

struct Point {
  double x = 0, y = 0;
};

// The capture coordinate space of a take, in points: the captured region's origin in global screen
// points and its size. Capture points run 0..width by 0..height from the region's top-left corner.
struct CaptureSpace {
  double x = 0, y = 0, width = 0, height = 0;
};

// Shared by the screen encoder thread, the session and the stop; times in recording-clock ms.
struct VideoTiming {
  std::optional<std::uint64_t> first_video_frame_ms;
  std::optional<std::uint64_t> last_video_frame_ms;
  std::optional<std::uint64_t> stopped_ms;
  std::uint64_t frames_encoded = 0;
};
struct VideoTimingCell {
  std::mutex mutex;
  VideoTiming timing;
};

// What the stop keeps of one camera file.
struct CameraRecordingSummary {
  std::optional<std::int64_t> camera_first_pts_ns;  // absent when the camera reported 0
  std::string device_id;
  std::string output_path;
  std::uint64_t file_index = 0;
  std::int64_t recording_start_ms = 0;
  std::int64_t recording_end_ms = 0;
  std::uint64_t frames_captured = 0, frames_encoded = 0, frames_dropped = 0;
};

// One extra-area capture as the metadata sees it. `first_frame_ms` is written by the capture's
// encoder thread under its own lock.
struct ExtraCaptureRecord {
  CaptureArea area;
  std::string output_path;  // ".../recording-<n>.mp4"
  struct FirstFrame {
    std::mutex mutex;
    std::optional<std::uint64_t> ms;
  };
  std::shared_ptr<FirstFrame> first_frame_ms = std::make_shared<FirstFrame>();
  bool failed = false;  // its file was not finished: left out of the metadata's extra recordings
};

struct TakeMedia;  // take_media.h

struct ActiveRecording {
  std::optional<Point> authored_pointer;
  std::optional<Point> physical_pointer_baseline;
  std::optional<CaptureArea> recording_area;
  std::optional<CaptureSpace> capture_space;  // set by the start; authored pointer input resolves into it
  std::vector<CursorPosition> handoff_positions;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> handoff_spans;  // [start, end] ms
  std::vector<CursorPosition> cursor_positions;
  std::vector<KeyEvent> key_events;
  std::vector<SourceAreaMetadata> source_areas;
  std::string output_path;  // "<bundle>/recording/recording.mp4"
  std::vector<CameraRecordingSummary> finished_cameras;
  std::vector<ExtraCaptureRecord> extra_captures;
  std::optional<std::uint32_t> target_id;
  MonotonicInstant started_at;
  std::optional<MonotonicInstant> takeover_not_before;
  std::shared_ptr<VideoTimingCell> video_timing = std::make_shared<VideoTimingCell>();
  std::int64_t started_at_unix_ms = 0;
  std::uint64_t camera_file_counter = 0;
  std::uint32_t fps = 0;
  bool telemetry_only = false;
  bool isolate_physical_input = false;
  bool computer_use_cursor = false;
  bool authored_input_seen = false;
  // The recording lock's generation of the start that stored this take; the stop takes the lock
  // over with it (session_state.h).
  std::uint64_t lock_generation = 0;
  // Streams, threads and devices of a screen take; none for a telemetry-only take.
  std::shared_ptr<TakeMedia> media;
};

}  // namespace fw::recording
