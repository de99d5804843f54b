// `cancel_browser_render`: stops the running export, whichever it is, and retires its windows.
#pragma once

#include <chrono>
#include <functional>

#include "export/export_host.h"

namespace fw::exports {

inline constexpr std::chrono::milliseconds kBlankPause{60};

// Sets the cancel flag, advances the render session, empties the ready slot, closes the crash-report
// windows, blanks each "render-window…" window, waits `blank_pause` and destroys it, discards the
// render audio output with its file, and marks the progress inactive with stage "error" and error
// "Cancelled by user". Never fails. Task pool (it sleeps for the pauses), never the main thread.
void cancel_browser_render(const ExportHost& host, std::chrono::milliseconds blank_pause = kBlankPause);

// What the cancel calls to discard the render audio output of any session and delete its WAV; set
// once by the render audio module at start-up. Until then the cancel has no audio to discard.
void set_render_audio_discard(std::function<void()> discard);

}  // namespace fw::exports
