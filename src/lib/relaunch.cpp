/*
 * Restarts the program in two stages. The page command parks its responder, sets a flag and asks
 * the loop to exit; relaunch_requested then reports that flag, and relaunch_process replaces the
 * process image by execv.
 */
#include "lib/relaunch.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "common/child_spawn.h"
#include "diagnostics/native_log.h"

namespace fw {
namespace {

std::atomic<bool> relaunch_flag{false};

struct Unanswered {
  std::mutex mutex;
  std::vector<shell::Responder> responders;  // guarded by mutex
};

}  // namespace

void keep_unanswered(shell::Responder responder) {
  static Unanswered* kept = new Unanswered();  // never destroyed: a responder must not answer at exit
  std::lock_guard lock(kept->mutex);
  kept->responders.push_back(std::move(responder));
}

void request_relaunch(webview::App& app) {
  // Set before the exit request, so that code running after the loop finds the flag already in
  // place.
  relaunch_flag.store(true);
  app.exit(0);
}

bool relaunch_requested() { return relaunch_flag.load(); }

std::string relaunch_process(const std::vector<std::string>& arguments) {
  // execv takes pointers to non-const characters, so they point into these copies. The fallback
  // argument is added before the pointers are collected, because growing the vector later could
  // invalidate them.
  std::vector<std::string> copies = arguments;
  if (copies.empty()) copies.emplace_back("/proc/self/exe");
  std::vector<char*> argv;
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The new process starts as clean as any child: default signals, nothing blocked, only 0–2 open.
  reset_signals_for_exec();
  close_descriptors_on_exec();
  ::execv("/proc/self/exe", argv.data());
  // Reached only when execv failed, since on success it does not return.
  return std::strerror(errno);
}

void register_relaunch_command(shell::Router& router, webview::App& app) {
  auto* a = &app;
  if (auto r = router.register_responding_handler("relaunch_app",
                                                  [a](shell::Call, shell::Responder responder) {
                                                    // Parked before the exit is requested: letting the
                                                    // responder go at the end of this handler would
                                                    // reject the page's promise.
                                                    keep_unanswered(std::move(responder));
                                                    request_relaunch(*a);
                                                  });
      !r) {
    write_log_line(kCoreLogSource, "error", std::nullopt, r.error());
  }
}

}  // namespace fw
