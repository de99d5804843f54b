#include "permission_helper/helper_controller.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "permission_helper.h"

namespace fw::native::permission_helper {
namespace {

struct Controller {
  std::mutex mutex;
  std::condition_variable shown;                   // wakes the ticks early on a new show
  HelperSnapshot state;                            // guarded by mutex
  std::chrono::steady_clock::time_point opened_at; // guarded by mutex
  std::uint64_t generation = 0;                    // guarded by mutex; one per show
};

Controller& controller() {
  static Controller* instance = new Controller();  // lives to the end of the process
  return *instance;
}

// What a tick sees on this desktop: no settings application runs.
TickInputs desktop_now(double age_seconds) {
  TickInputs in;
  in.age_seconds = age_seconds;
  in.settings_running = false;
  return in;
}

void run_ticks() {
  Controller& c = controller();
  std::unique_lock lock(c.mutex);
  for (;;) {
    const double age = std::chrono::duration<double>(std::chrono::steady_clock::now() - c.opened_at).count();
    const TickDecision decision = decide_tick(desktop_now(age));
    if (decision.action == TickAction::Close) {
      c.state.visible = false;
      c.state.closed = true;
      c.state.ticking = false;
      return;
    }
    c.state.visible = decision.action == TickAction::Show;
    const std::uint64_t generation = c.generation;
    c.shown.wait_for(lock, std::chrono::duration<double>(kTickSeconds), [&] { return c.generation != generation; });
  }
}

}  // namespace

HelperSnapshot helper_snapshot() {
  Controller& c = controller();
  std::lock_guard lock(c.mutex);
  return c.state;
}

}  // namespace fw::native::permission_helper

extern "C" void framewell_show_permission_helper(const char* pane) {
  using namespace fw::native::permission_helper;
  const std::string name = pane != nullptr ? pane : "screen-recording";
  Controller& c = controller();
  bool start_ticks = false;
  {
    std::lock_guard lock(c.mutex);
    c.state.exists = true;
    c.state.pane = name;
    c.state.texts = panel_texts(name, "Framewell", "Framewell");
    c.state.draggable = pane_is_draggable(name);
    c.state.closed = false;
    c.opened_at = std::chrono::steady_clock::now();
    ++c.generation;
    start_ticks = !c.state.ticking;
    c.state.ticking = true;
  }
  c.shown.notify_all();
  if (!start_ticks) return;
  try {
    std::thread(run_ticks).detach();
  } catch (...) {
    std::lock_guard lock(c.mutex);
    c.state.ticking = false;
  }
}
