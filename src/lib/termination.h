// Termination signals and the exit clean-up. SIGTERM and SIGINT write one byte to a pipe; the
// watcher thread reads it, cleans up, prints its line and asks the application to exit with 0.
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace fw {

// The write end of the termination pipe, -1 until setup stores it. Read in signal context only.
inline std::atomic<int> TERMINATION_SIGNAL_FD{-1};

// Signal handler of SIGTERM and SIGINT: one write of "x" to TERMINATION_SIGNAL_FD.
extern "C" void on_termination_signal(int signal);

// "🛑 termination signal: released <n> held button(s), resumed suspended daemons, quitting".
std::string termination_line(int released);

// Releases held buttons, then resumes the suspended system processes; answers the release count.
// Idempotent; any thread. Every exit path runs it.
int run_exit_cleanup();

// Body of the watcher thread: waits for one byte on `read_end` (EINTR retried; EOF or an error ends
// the thread quietly), runs the clean-up, prints the termination line to stdout, flushes, and calls
// `exit_app`. Never returns an error.
void run_termination_signal_watcher(int read_end, const std::function<void()>& exit_app);

// Setup's step: a pipe, its write end in TERMINATION_SIGNAL_FD, a detached watcher thread, and the
// handler for SIGTERM and SIGINT. Without a pipe nothing is installed (answers false).
bool install_termination_signal_watcher(std::function<void()> exit_app);

}  // namespace fw
