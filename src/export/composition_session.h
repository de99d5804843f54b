// The composition render session's two process-wide slots, each behind its own mutex and never held
// together: the session record (present while a composition render or a video export owns the
// encoder) and the sender of that encoder's command channel. And the intake of audio samples that
// hands them to the encoder without waiting. Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "encoder/encoder_command.h"

namespace fw::exports {

struct CompositionSessionRecord {
  std::string output_path;  // the MP4 being written
  bool has_audio = false;   // the writer has an audio track
  std::uint64_t width = 0, height = 0;  // pixels of every frame
  std::uint32_t fps = 0;
  std::uint64_t frame_count = 0;  // frame pushes that found the session open, refused ones included
  std::optional<std::int64_t> last_frame_ms;  // the last frame handed to the writer
};

// One frame push counted against the open session: "No active composition render session".
struct CountedFrame {
  std::uint64_t width = 0, height = 0;
  std::uint64_t frame_count = 0;  // after this push
};
std::expected<CountedFrame, std::string> count_composition_frame();
// Takes `timestamp_ms` as the session's latest frame time, or refuses it: "Frame timestamp must not
// be negative: <t>", "Frame timestamp <t> ms must be later than the previous frame's <p> ms", "No
// active composition render session".
std::expected<void, std::string> claim_composition_frame_time(std::int64_t timestamp_ms);

// Replaces the record (none closes the session) and answers the one held before.
std::optional<CompositionSessionRecord> replace_composition_session(std::optional<CompositionSessionRecord> record);
std::optional<CompositionSessionRecord> composition_session();

// Puts a new channel's sender in the slot (releasing the one held before); none empties it.
void replace_composition_encoder_sender(std::optional<encoder::EncoderCommandSender> sender);
// Takes the sender out, leaving the slot empty.
std::optional<encoder::EncoderCommandSender> take_composition_encoder_sender();
// The same, with a probe that answers (once) the first audio failure of that channel that no push
// has answered; call it after the encoder has replied to `Finish`.
struct TakenCompositionEncoder {
  std::optional<encoder::EncoderCommandSender> sender;
  std::function<std::optional<std::string>()> unanswered_audio_failure;
};
TakenCompositionEncoder take_composition_encoder();
// A copy of the sender in the slot: "Encoder not initialized" when empty.
std::expected<encoder::EncoderCommandSender, std::string> clone_composition_encoder_sender();

// `add_composition_audio_samples`: "No active composition render session", "Audio not enabled for
// this render session", "Encoder not initialized", "Failed to send audio to encoder thread". Sends
// `Audio` without waiting for its reply; the first failure the encoder replies for this channel is
// answered once, by the next push, which then queues nothing.
std::expected<void, std::string> add_composition_audio_samples(std::vector<float> samples, std::int64_t timestamp_ms);

}  // namespace fw::exports
