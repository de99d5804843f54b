// Start-up of the native log: locates and trims the file and tees standard output and standard
// error into it. Main thread, once per process.
#pragma once

#include <cstdint>

namespace fw {

// A log file at start-up larger than this many bytes is deleted and started afresh.
inline constexpr std::uintmax_t kNativeLogSizeLimit = 8'388'608;

// Publishes the log path, creates its folder, deletes an oversized file, opens it and tees
// descriptors 1 and 2 into it. Also makes stdout and stderr line-buffered (they become pipes), ignores
// SIGPIPE (a vanished reader must not kill the process), and registers an exit step that drains the
// tees into the log. Failures are logged ("Failed to prepare native stdio log <path>: <error>",
// "Failed to tee native stdout/stderr: <error>") and never stop start-up; success logs
// "Native stdout/stderr log: <path>". A second call does nothing.
void prepare_native_stdio_log();

}  // namespace fw
