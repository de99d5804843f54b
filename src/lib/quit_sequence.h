// The end of the running application: the threads it started are stopped and joined, bounded,
// before the process-wide objects they use are destroyed by exit. Every start of such a thread
// registers its stop here.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "webview/app.h"

namespace fw {

// Registers the stop of one thread (it must make the thread end and join it). Any thread.
void add_quit_step(std::string name, std::function<void()> stop);

// Runs the registered steps once, newest first, each on a helper thread waited for at most `each`;
// a step that does not end in time is logged ("quit: <name> did not end within <n> ms") and left
// running. True when every step ended. Main thread.
bool run_quit_steps(std::chrono::milliseconds each);

// The whole quit sequence after the event loop returned: the shell's pools (main-thread calls fail
// from now on), then the registered steps. True when everything ended in time, so that exit may
// destroy the process-wide objects; false means the process must end without destroying them.
bool stop_application_threads(webview::App& app);

}  // namespace fw
