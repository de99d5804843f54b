// The agent preview's picture of the running recording: the flags the capture side reads, the
// sampler thread that shrinks each offered frame to a small RGB picture, and the slot that keeps the
// newest one. The capture side (stream output, sampler) only ever try-locks; the frame task copies
// out of the slot with a normal lock. Any thread unless a function says otherwise.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "screen_capture/capture_stream_output.h"

namespace fw::agent_preview {

// Set while the preview wants pictures (from an opening to `reset_agent_preview_capture`); the
// recording's stream output holds the same flag as its `preview_capturing`.
const std::shared_ptr<std::atomic<bool>>& agent_preview_open_flag();
// The preview has its expanded size (a successful placement sets it).
inline std::atomic<bool> AGENT_PREVIEW_EXPANDED{false};

// Largest picture width, in pixels, for each mode.
inline constexpr std::uint32_t kCompactPictureWidth = 1920;
inline constexpr std::uint32_t kExpandedPictureWidth = 2560;

// Rows top to bottom, width × 3 bytes each (red, green, blue), no gaps: rgb.size() == width × height × 3.
struct PreviewPicture {
  std::vector<std::uint8_t> rgb;
  std::uint32_t width = 0, height = 0;
};

// Nearest-neighbour reduction of a BGRA frame (`stride` bytes per row, `readable` bytes from
// `bytes`) to at most `max_width` pixels wide, keeping the aspect ratio and never enlarging; pixels
// whose source lies outside the readable bytes stay black. None for an empty frame. Pure.
std::optional<PreviewPicture> downsample_preview_frame(const std::uint8_t* bytes, std::size_t readable,
                                                       std::uint32_t width, std::uint32_t height, std::size_t stride,
                                                       std::uint32_t max_width);

// The newest picture, copied (it stays stored); none after a reset.
std::optional<PreviewPicture> latest_preview_picture();
// Replaces the stored picture unless the slot is busy (then the picture is dropped); false when dropped.
bool offer_preview_picture(PreviewPicture picture);

// The sampler loop: converts each received frame while the preview is open and keeps the newest
// picture; releases every frame it receives. Returns once every sending end is gone.
void sample_preview_frames(screen_capture::PreviewFrameReceiver frames);

// Makes the preview channel (one frame) and starts the sampler thread "fw-agent-prev" on its
// receiving end; answers the sending end for the recording's stream output. The thread ends by
// itself when the last copy of that end is dropped.
screen_capture::PreviewFrameSender start_preview_sampler();

// Clears the open flag, empties the picture slot and the offer clock (the next opening gets a frame
// at once).
void reset_agent_preview_capture();

}  // namespace fw::agent_preview
