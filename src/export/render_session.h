// The render state that every export shares: the render session number, the cancel flag, the
// single-window ready slot and the audio-complete flag. Process-wide atomics with sequentially
// consistent exchange and increment, read and written from any thread without a lock.
#pragma once

#include <cstdint>
#include <mutex>

namespace fw::exports {

// The render session number: 0 at process start; every start of a video or still export and every
// cancel adds 1. An export whose number is no longer current has been superseded.
std::uint64_t render_session_number();
// Adds 1 and answers the new number (the session id of the export that raised it).
std::uint64_t advance_render_session();
// True while `session` is the current number.
bool is_current_render_session(std::uint64_t session);

// Raised by a cancel, cleared by the next export start.
bool render_cancel_requested();
void set_render_cancel_flag(bool on);

// The frame number of the last ready report of the current session; -1 when nothing is ready.
// Worker 0 is the single window's slot; parallel render windows 1 … kMaxRenderWorkers have one each.
inline constexpr std::int32_t kNoReadyFrame = -1;
inline constexpr std::uint32_t kMaxRenderWorkers = 8;
std::int32_t render_ready_frame(std::uint32_t worker = 0);
// Stores `frame` (an unsigned frame number is stored by its bits) and answers the previous value;
// a worker beyond kMaxRenderWorkers has no slot (nothing is stored, -1 answered).
std::int32_t exchange_render_ready_frame(std::int32_t frame, std::uint32_t worker = 0);

// Set by the page when its audio render has finished; an export without audio starts it true.
bool render_audio_complete();
void set_render_audio_complete(bool on);

// Held across the synchronous part of every export start and of the cancel, so that two of them
// never interleave their session, encoder and progress writes. Never taken inside another lock of
// the export area; never held while waiting for a page.
std::mutex& export_start_lock();

}  // namespace fw::exports
