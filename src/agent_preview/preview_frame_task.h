// The agent preview's frame task: every 120 ms (the first tick at once) it remembers where the user
// left the compact window, builds the status fields, encodes the newest picture as a JPEG data URL
// and sends it all to the window as "agent-preview-frame". It ends when a newer task starts or the
// preview is hidden (the generation moved on), when the window is gone, or when nothing is left to
// show (then it closes the window itself). Runs on the shell's task pool; window lookups on the main
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "agent_preview/preview_frames.h"
#include "agent_preview/preview_state.h"
#include "common/json.h"
#include "recording/active_recording.h"

namespace webview {
class App;
}

namespace fw::agent_preview {

inline constexpr const char* kAgentPreviewFrameEvent = "agent-preview-frame";
inline constexpr std::chrono::milliseconds kAgentPreviewFramePeriod{120};
inline constexpr int kPreviewJpegQuality = 94;

// The status fields of one frame; none when nothing is left to show.
struct PreviewStatus {
  std::optional<std::string> subject, beat, preparing;
};
std::optional<PreviewStatus> agent_preview_status(SteadyTime now = std::chrono::steady_clock::now());

// "data:image/jpeg;base64,…" of a baseline JPEG (quality 94, no chroma subsampling); none when
// encoding fails.
std::optional<std::string> preview_frame_data_url(const PreviewPicture& picture);

// {"x", "y"} of the pointer the recording will show, each 0..1 of the captured area (a value that is
// not finite as null); none when the take isolates no physical input, has no point or no area.
std::optional<json::Value> preview_cursor(const recording::ActiveRecording& take);

// The payload of one tick; none when nothing is left to show.
std::optional<json::Value> build_agent_preview_frame(SteadyTime now = std::chrono::steady_clock::now());

// Starts the task for `generation` on the task pool; returns at once.
void start_agent_preview_frame_task(webview::App& app, std::uint64_t generation);

}  // namespace fw::agent_preview
