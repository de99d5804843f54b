// The microphone level monitor behind the interface's level meter: one capture session of its own,
// a detached worker thread "mic-level-monitor" that turns each chunk into one level (0..1), and a
// ring of the newest 256 levels. At most one monitor per process; its state is one lazily made
// object behind its own mutex, held only to move the state or drain its ring. Start and stop wait for
// PulseAudio (at most its 3 s limit): the commands run them one after another on a control thread of
// their own, never on the main thread; reading runs on the main thread and never waits for the device.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_chunk.h"
#include "mic_capture/mic_level.h"
#include "shell/router.h"

namespace fw::mic {

// Replaces a running monitor; blocking, never on the main thread. Errors: "Microphone permission is not granted", the session's
// creation error, "Failed to start mic capture", "Failed to start mic level monitor: <cause>".
std::expected<void, std::string> start_mic_level_monitor(const std::optional<std::string>& device_id);
// The levels since the previous read, oldest first; empty when no monitor runs.
std::vector<float> read_mic_level_monitor();
// Ends the monitor; nothing running is fine. Blocking (stops the capture).
void stop_mic_level_monitor();

// The worker's body: until the channel closes, one level per non-empty chunk into `ring`.
void run_mic_level_worker(audio::AudioChunkReceiver chunks, std::shared_ptr<MicLevelRing> ring);

// Registers the three commands and the two device-list commands; start-up, any thread.
void register_commands(fw::shell::Router& router);

}  // namespace fw::mic
