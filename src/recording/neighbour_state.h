// State of neighbouring subsystems that the recording session reads, until their owners land: the
// editor-window recording flags and label (editor capture, editor windows), the hand-off flag
// (external action driver) and the agent-preparing hook (agent preview). Defaults: false, none,
// nothing. The owners set the hooks at start-up; any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/handoff_flag.h"
#include "recording/capture_source.h"

namespace fw::recording {

struct ActiveRecording;  // active_recording.h

// The editor-window recording's starting flag (set while its recorder starts one) and finalizing
// flag (set while its stop finishes the file); the recorder and the stop set them.
inline std::atomic<bool> EDITOR_RECORDING_ACTIVE{false};
inline std::atomic<bool> EDITOR_RECORDING_FINALIZING{false};
// Set while a hand-off step of a window to the user is requested or running.
using ::fw::HANDOFF_ACTIVE;
// Keeps the selection overlays' pointer tracking running; a recording's start clears it.
inline std::atomic<bool> OVERLAY_CURSOR_ACTIVE{false};

// The label of the editor window that owns the editor-window recording slot, or none.
std::optional<std::string> active_editor_recording_label();
void set_active_editor_recording_label_source(std::function<std::optional<std::string>()> source);

// Whether an editor-window recording owns an editor's capture stream: starting, the slot holds a
// record, or finalizing. The one test that every refusal makes; flags alone would miss a running
// recording.
bool editor_recording_owns_stream();

// Wall-clock ms since the Unix epoch, 0 before it.
std::uint64_t now_unix_ms();

// Clears the agent-preparing state of the agent preview.
void clear_agent_preparing();
void set_clear_agent_preparing_hook(std::function<void()> hook);

// The hand-off's pointer sampling of one polling tick while HANDOFF_ACTIVE is set: appends the
// user's samples on the handed-off window to the take (`now_ms` on the recording clock). Nothing
// until the hand-off sets the hook at start-up. Called under the session slot's lock.
void sample_handoff_pointer(ActiveRecording& take, std::uint64_t now_ms);
void set_handoff_pointer_sampler(std::function<void(ActiveRecording&, std::uint64_t)> sampler);

// Cancels the waiting hand-off step, ignoring the result: the recording stop's share. Nothing until
// the hand-off sets the hook at start-up.
void cancel_handoff_for_stop();
void set_cancel_handoff_hook(std::function<void()> hook);

// Clears Framewell's pictures of the screen off it before a take's first frame (the selection
// overlays without a compositor); nothing until the overlays set the hook at start-up.
void clear_screen_for_take();
void set_clear_screen_for_take_hook(std::function<void()> hook);

// For a take whose grabs cannot leave Framewell's windows out (no Composite): moves those of the
// client `windows` that overlap any of `areas` (root pixels) off them, hiding those with no room
// elsewhere, and returns once they are off the areas on the screen; answers what puts them back as
// they were (any thread; it waits for nothing). Nothing, and an empty answer, until the windows set
// the hook at start-up.
using OwnWindowsAside = std::function<std::function<void()>(const std::vector<Rect>& areas,
                                                            const std::vector<std::uint64_t>& windows)>;
std::function<void()> set_own_windows_aside(const std::vector<Rect>& areas, const std::vector<std::uint64_t>& windows);
void set_own_windows_aside_hook(OwnWindowsAside hook);

}  // namespace fw::recording
