// The panic hook of the running application: logs the panic to the native log, then hands it to
// the hook that was installed before.
#pragma once

#include "common/panic.h"

namespace fw {

// The hook: for a payload containing "failed printing to stdout" or "failed printing to stderr" it
// returns at once (nothing logged, `previous` not called). Otherwise it writes
// "panicked at <file>:<line>:<column>" (plus ":\n<text>" for a text payload) with source "core" and
// level "panic", then calls `previous`. Runs on the panicking thread; takes only the log's locks.
PanicHook make_panic_log_hook(PanicHook previous);

// Takes the installed hook, installs make_panic_log_hook(taken) and routes std::terminate through
// it. Main thread, first step of start-up.
void install_panic_log_hook();

}  // namespace fw
