// Termination signals and the exit clean-up. The first SIGTERM or SIGINT writes one byte to a pipe;
// the watcher thread reads it, cleans up, prints its line and asks the application to exit with 0.
// A second one, while that orderly exit runs, ends the process at once: one line in the native log,
// then _exit with 128 + the signal number (130 for SIGINT, 143 for SIGTERM).
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

namespace fw {

// The write end of the termination pipe, -1 until setup stores it and again once the watcher is
// stopped. Read in signal context only.
inline std::atomic<int> TERMINATION_SIGNAL_FD{-1};

// Signal handler of SIGTERM and SIGINT: the first call writes "x" to TERMINATION_SIGNAL_FD; every later
// one logs "second termination signal <n>: exiting at once with status <128+n>" to the native log
// (core, warn; the path fixed by install_termination_signal_watcher) and calls _exit(128 + n).
extern "C" void on_termination_signal(int signal);

// The native log file that the handler writes its one line to; fixed before signals are routed.
void set_termination_log_path(const std::filesystem::path& path);

// "🛑 termination signal: released <n> held button(s), resumed suspended daemons, quitting".
std::string termination_line(int released);

// Releases held buttons, then resumes the suspended system processes; answers the release count.
// Idempotent; any thread. Every exit path runs it.
int run_exit_cleanup();

// Body of the watcher thread: waits for one byte on `read_end` (EINTR retried; EOF or an error ends
// the thread quietly). "q" (the stop of stop_termination_signal_watcher) ends it quietly too; any
// other byte runs the clean-up, prints the termination line to stdout, flushes, and calls `exit_app`.
void run_termination_signal_watcher(int read_end, const std::function<void()>& exit_app);

// Setup's step: a pipe, its write end in TERMINATION_SIGNAL_FD, the watcher thread, and the handler
// for SIGTERM and SIGINT. Without a pipe nothing is installed (answers false).
bool install_termination_signal_watcher(std::function<void()> exit_app);

// Stops and joins the watcher thread (quit sequence, main thread). Signals keep their handler: a
// first one afterwards does nothing, a second one still ends the process at once. Idempotent.
void stop_termination_signal_watcher();

}  // namespace fw
