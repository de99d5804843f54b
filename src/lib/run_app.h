// Process entry: everything from the first instruction of main to the running event loop.
#pragma once

namespace fw {

// Main thread only; never returns (the process ends from inside the event loop).
[[noreturn]] void run_app();

}  // namespace fw
