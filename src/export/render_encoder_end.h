// How a video export's engine waits for its encoder thread and lets it go: a frame's reply awaited
// with a bound (a thread that has ended closes it), and the ends of the export — finished with the
// frames written so far after a cancel, finished and removed after a failure or a supersede, so that
// no writer thread outlives its export and no unplayable file stays. Render task's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "encoder/encoder_command.h"

namespace fw::exports {

// The encoder's answer to one frame: the reply closed empty (or not within `limit`) is none.
std::optional<encoder::Ack> await_frame_reply(encoder::OneShotReceiver<encoder::Ack>& reply,
                                              std::chrono::milliseconds limit);

// Sends `Finish` through `sender` and waits up to `limit` for the thread to end; dropped afterwards.
// Answers whether the thread finished the file.
bool finish_render_encoder(std::optional<encoder::EncoderCommandSender>& sender, std::chrono::milliseconds limit);

// What the engine leaves of its encoder on each way out but success.
enum class RenderEncoderEnd {
  Cancelled,   // the file finished with what was written; the slot emptied
  Failed,      // the slot emptied (the session is still current), the file removed
  Superseded,  // the slot left to the newer export, the file removed unless the newer one writes it
};

// Ends the export's encoder thread as `end` says: after a cancel `Finish` through the engine's own
// `sender`, awaited up to `limit`; otherwise every sender of the export dropped, so that the thread
// abandons the file and ends, and the file removed. `output_path` is the export's file. Never fails.
void end_render_encoder(RenderEncoderEnd end, std::uint64_t session,
                        std::optional<encoder::EncoderCommandSender>& sender, const std::string& output_path,
                        std::chrono::milliseconds limit);

}  // namespace fw::exports
