// The composition render: the interface opens a session, pushes frames (BGRA or RGBA) and audio to
// the session's encoder thread and finishes the MP4 in Downloads. Each call may block on the encoder
// thread's reply (run on the blocking pool); any thread, any number at once.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "encoder/render_encoder_thread.h"
#include "export/video_export_options.h"

namespace fw::exports {

// Runs the session's encoder thread (detached) on its settings and channel; the thread answers
// `created` once its writer is ready, or with the start's rejection text.
using CompositionEncoderLaunch =
    std::function<void(encoder::RenderEncoderSettings settings, encoder::EncoderCommandReceiver commands,
                       encoder::OneShotSender<encoder::Ack> created)>;
// A detached thread running `run_render_audio_encoder_thread` on the real writer.
CompositionEncoderLaunch real_composition_encoder_launch();

// `start_composition_render`: the output path, or "Could not find Downloads directory", "Video
// output filename must be a filename, not a path", "Failed to delete existing file: <cause>" (a
// directory is never removed), "Failed to create Downloads directory: <cause>"; on those nothing
// changes. `downloads` is the folder (none: not found), created when missing; `now_ms` names a file
// when `output_filename` is empty. Replaces a running session's sender and record, then waits for
// the new writer: when it cannot be created, answers the thread's text ("Failed to create encoder:
// <cause>") with the sender slot emptied and no session open. Blocks; run on the blocking pool.
std::expected<std::string, std::string> start_composition_render(const StartCompositionRenderOptions& options,
                                                                 const std::optional<std::filesystem::path>& downloads,
                                                                 std::int64_t now_ms,
                                                                 const CompositionEncoderLaunch& launch);

// Puts the video export's encoder `sender` in the session's slot (releasing the one held before): a
// composition start still waiting for its writer no longer owns the slot and leaves it alone.
void install_video_export_encoder(encoder::EncoderCommandSender sender);

enum class PixelOrder { Bgra, Rgba };

// A frame push: counts the frame, checks its size and time, sends it and waits for the writer's reply.
// `raw` pushes also advance an active progress record.
std::expected<void, std::string> add_composition_frame(std::vector<std::uint8_t> pixels, std::int64_t timestamp_ms,
                                                       PixelOrder order, bool raw);
// The raw forms' body: 8 bytes of big-endian ms, then the pixels (copied once).
std::expected<void, std::string> add_composition_frame_raw(std::span<const std::uint8_t> body, PixelOrder order);

// `finish_composition_render`: closes the session, finishes the writer and answers its path. A
// failure of audio that no push has answered yet rejects it after the file is finished.
std::expected<std::string, std::string> finish_composition_render();

}  // namespace fw::exports
