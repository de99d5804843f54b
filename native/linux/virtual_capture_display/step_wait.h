// The 20 ms wait between the display's checks: on the thread that owns GLib's default main context
// (the shell's main thread) it iterates that context, so the shell keeps dispatching; elsewhere it
// sleeps.
#pragma once

#include <glib.h>

namespace fw::native::virtual_display {

void wait_one_step();  // on the default main context
void wait_one_step_on(GMainContext* context);

}  // namespace fw::native::virtual_display
