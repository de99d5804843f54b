// The Accessibility tree of other applications through AT-SPI 2 (libatspi). libatspi is not for
// concurrent use, so every call runs on one dedicated thread: `run_on_atspi_thread` hands it work
// and waits; calls from several threads queue there, one at a time. While a call waits for its
// reply, libatspi dispatches the bus's other incoming messages on that thread (its caches follow
// the applications' events so); in a process that is itself accessible through the same bus, a
// request for its own tree that arrives meanwhile is served there too.
#pragma once

#include <functional>
#include <memory>

#include "external_action/ax_element.h"

namespace fw::native::ax {

// Runs `work` on the AT-SPI thread (started on first use, kept for the process) with that thread's
// tree, and returns when it is done. Callable from any thread, also from the AT-SPI thread itself
// (then it runs at once).
void run_on_atspi_thread(const std::function<void(Tree&)>& work);

}  // namespace fw::native::ax
