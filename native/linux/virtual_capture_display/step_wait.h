// The 20 ms wait between the display's checks: on the thread that owns GLib's default main context
// (the shell's main thread) it iterates that context, so the shell keeps dispatching; elsewhere it
// sleeps.
#pragma once

namespace fw::native::virtual_display {

void wait_one_step();

}  // namespace fw::native::virtual_display
