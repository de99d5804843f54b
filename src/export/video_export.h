// The video export's start, `start_browser_render`: checks the options, chooses the output file,
// checks the free disk space, resets the shared export state, opens a render session with its
// encoder thread and hands the render task its job; it answers before any window or encoding work.
// Runs on the task pool under the export start lock; blocking work is one folder lookup, one
// free-space query and the removal of an existing file.
#pragma once

#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/json.h"
#include "encoder/render_encoder_thread.h"
#include "export/video_export_options.h"

namespace fw::exports {

// What the render task receives.
struct BrowserRenderJob {
  std::uint32_t workers = 1;  // 1, or 0 without frames; always rendered with one window
  std::uint64_t session = 0;
  std::uint32_t width = 0, height = 0;                    // encoded pixels
  std::uint32_t viewport_width = 0, viewport_height = 0;  // logical points
  std::uint32_t probe_rows_logical = 18;
  std::uint32_t probe_rows_encoded = 18;
  std::uint32_t duration_frames = 0;  // output frames
  std::uint32_t fps = 0;              // output frames per second
  std::uint32_t source_fps = 0;
  std::uint32_t source_frame_count = 0;
  std::uint32_t source_start_frame = 0;
  bool has_audio = false;
  std::uint32_t renderer_variant = 0;  // "native-quality"
  std::string output_path;              // the MP4 the encoder thread writes
  // Two or more windows: each segment encoder's settings are these with its own file.
  encoder::RenderEncoderSettings encoder;
};

// The answer: {"output_path", "session_id"} in that order.
struct BrowserRenderStart {
  std::string output_path;
  std::uint64_t session_id = 0;
};
json::OrderedValue browser_render_start_json(const BrowserRenderStart& start);

// What the start reads of its surroundings; the command fills it from the process, tests with fakes.
struct VideoExportContext {
  // An environment variable's value, none when unset.
  std::function<std::optional<std::string>(const char* name)> environment;
  // `resolve_library_directory(VideoExport)` (created when missing), or its error text.
  std::function<std::expected<std::filesystem::path, std::string>()> video_library_folder;
  // `available_disk_space`.
  std::function<std::expected<std::uint64_t, std::string>(const std::string& path)> free_space;
  std::function<std::tm()> local_time;
  // Starts the encoder thread, detached, on its settings and the receiving end of its channel.
  std::function<void(encoder::RenderEncoderSettings settings, encoder::EncoderCommandReceiver commands)> launch_encoder;
  // Spawns the render task, detached.
  std::function<void(BrowserRenderJob job)> spawn_render_task;
  // The machine's window count for a parallel export (automatic_render_windows of its cores and
  // free memory); empty: 1.
  std::function<std::uint32_t()> automatic_windows;
};

// The pure steps, for their tests.
// Step 7: the refusal unless |vh·w − vw·h| < min(vw, vh) in unsigned 64-bit.
std::expected<void, std::string> check_uniform_scale(std::uint32_t vw, std::uint32_t vh, std::uint32_t w,
                                                     std::uint32_t h);
// Step 8: min(ceil(18 × h / vh), h).
std::uint32_t encoded_probe_rows(std::uint32_t h, std::uint32_t vh);
// Step 17: the bytes an export of `options` needs free (saturating).
std::uint64_t needed_export_bytes(const StartCompositionRenderOptions& options);
// Step 17's refusal text with the figures in GiB to one decimal.
std::string disk_space_refusal(std::uint64_t needed, std::uint64_t available, const std::string& folder);
// Step 25: the window count: FRAMEWELL_RENDER_WORKERS (null when unset) when it is a count, else
// `automatic` (the machine's, at least 1), at most 8 and at most the frame count. An export that
// streams its audio into the render (`has_audio`) has one encoder and so one window; `notice` tells
// whether the single-window line is printed then.
struct RenderWorkers {
  std::uint32_t count = 1;
  bool notice = false;
};
RenderWorkers render_worker_count(const char* value, std::uint32_t duration_frames, std::uint32_t automatic = 1,
                                  bool has_audio = false);

// The machine's window count: one per three cores rounded up, at most one per two (1 on two cores),
// at most as many as fit in `free_bytes` less 2 GiB at `window_bytes` each, at least 1, at most 8.
std::uint32_t automatic_render_windows(std::uint32_t cores, std::uint64_t free_bytes, std::uint64_t window_bytes);
// Step 14: `output_filename`, or "composition_<%Y%m%d_%H%M%S>.mp4".
std::string video_output_file_name(const std::string& output_filename, const std::tm& local_time);

// `start_browser_render`. Refusals before the progress reset change nothing; a later refusal (the
// folder, the free space, the old file) leaves the record inactive with stage "error" and the text.
std::expected<BrowserRenderStart, std::string> start_browser_render(const StartCompositionRenderOptions& options,
                                                                    const VideoExportContext& context);

}  // namespace fw::exports
