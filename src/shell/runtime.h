// What the router and the command handlers need of the application's threads and life. The start-up
// code's shell adapter (src/lib, ShellRuntime) implements it over the web-view main loop and the task
// and blocking pools; tests use a fake. All members may be called on any thread.
#pragma once

#include <functional>

namespace fw::shell {

using Task = std::function<void()>;

class Runtime {
 public:
  virtual ~Runtime() = default;

  // Runs `task` on the main thread: at once when called there, else posted to the main loop.
  virtual void run_on_main_thread(Task task) = 0;
  // Runs `task` on the task pool (asynchronous commands); returns at once.
  virtual void spawn(Task task) = 0;
  // Runs `task` on the pool for blocking work (file scans, decoding, child processes).
  virtual void spawn_blocking(Task task) = 0;
  // Asks the application to exit with `status` once the main loop is free; the exit events run the
  // termination clean-up. Answers already given are delivered first.
  virtual void exit(int status) = 0;
};

}  // namespace fw::shell
