// Runs one body on a fresh thread with a chosen stack size and waits for it (start-up work that
// needs more stack than the main thread may have left).
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace fw {

enum class JoinedThreadOutcome {
  Finished,  // the body returned
  Failed,    // an exception escaped the body; it was reported through the panic hook
};

// Starts a thread named `name` (at most 15 bytes are kept) with a stack of exactly `stack_bytes`,
// runs `body` there under fw::guard and joins it. Error: "<step>: <cause>" when the thread cannot be
// created. Called on the main thread; blocks until the body ends.
std::expected<JoinedThreadOutcome, std::string> run_on_joined_thread(std::string name,
                                                                     std::size_t stack_bytes,
                                                                     std::function<void()> body);

}  // namespace fw
