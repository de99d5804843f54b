// The close of an editor window: every close request goes through the teardown handshake with the
// page and ends in a bounded native release (window hidden, page blanked, web process ended, view
// closed, window destroyed). Main thread unless noted.
#pragma once

#include "editor/editor_destruction.h"

namespace fw::editor {

inline constexpr std::chrono::seconds kTeardownAcknowledgementTimeout{10};
inline constexpr std::chrono::milliseconds kReleasePause{60};

// The close decision of the instance's window: true lets the close proceed, false holds it back
// (and starts the handshake or the release as the close state asks).
bool handle_editor_close_request(EditorSystem& system, const EditorInstanceRecord& record);

// Starts the native release from the `expected` close state, for the current instance only;
// answers whether it started.
bool begin_editor_native_release(EditorSystem& system, const EditorInstanceRecord& record, CloseState expected);

// The acknowledgement time-out of handshake number `handshake`: releases the window when that
// handshake is still waiting, with one warning.
void release_after_teardown_timeout(EditorSystem& system, const EditorInstanceRecord& record,
                                    std::uint64_t handshake);

// The end of the release, once the close is allowed: the web process, the view, the window.
void finish_editor_native_release(EditorSystem& system, const EditorInstanceRecord& record);

}  // namespace fw::editor
