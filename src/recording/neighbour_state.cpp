/*
 * Holds the callbacks through which the recording code reaches neighbouring subsystems, in one
 * process-wide set behind one mutex. Setters store a callback under the lock; the callers copy it
 * out under the lock and run it after unlocking, so a slow callback blocks no setter and may
 * itself use this interface. An unset callback makes the call do nothing or answer none.
 */
#include "recording/neighbour_state.h"

#include <mutex>

#include "common/time.h"

namespace fw::recording {
namespace {

struct Hooks {
  std::mutex mutex;
  std::function<std::optional<std::string>()> editor_label;
  std::function<void()> clear_preparing;
  std::function<void()> clear_screen;
  OwnWindowsAside set_aside;
  std::function<void(ActiveRecording&, std::uint64_t)> handoff_sampler;
  std::function<void()> cancel_handoff;
};

// Built on first use, so a setter called during another file's static initialisation still finds
// it.
Hooks& hooks() {
  static Hooks h;
  return h;
}

}  // namespace

std::optional<std::string> active_editor_recording_label() {
  std::function<std::optional<std::string>()> source;
  {
    std::lock_guard lock(hooks().mutex);
    source = hooks().editor_label;
  }
  // The empty check is needed: calling an empty std::function throws.
  return source ? source() : std::nullopt;
}

// Passing an empty function unsets the source. A thread that has already copied the old one may
// still run it after this returns.
void set_active_editor_recording_label_source(std::function<std::optional<std::string>()> source) {
  std::lock_guard lock(hooks().mutex);
  hooks().editor_label = std::move(source);
}

bool editor_recording_owns_stream() {
  // In this order, so no hand-over is missed: the recorder fills the slot before it clears the
  // starting flag, and the stop sets the finalizing flag before it takes the record.
  if (EDITOR_RECORDING_ACTIVE.load()) return true;
  // Tests that a label is present, not what it says.
  if (active_editor_recording_label()) return true;
  return EDITOR_RECORDING_FINALIZING.load();
}

std::uint64_t now_unix_ms() { return fw::time::now_unix_ms(); }

void clear_agent_preparing() {
  std::function<void()> hook;
  {
    std::lock_guard lock(hooks().mutex);
    hook = hooks().clear_preparing;
  }
  if (hook) hook();
}

void set_clear_agent_preparing_hook(std::function<void()> hook) {
  std::lock_guard lock(hooks().mutex);
  hooks().clear_preparing = std::move(hook);
}

void sample_handoff_pointer(ActiveRecording& take, std::uint64_t now_ms) {
  std::function<void(ActiveRecording&, std::uint64_t)> sampler;
  {
    std::lock_guard lock(hooks().mutex);
    sampler = hooks().handoff_sampler;
  }
  // The caller holds the session slot's lock here, so the sampler must work on `take` rather than
  // go through the slot.
  if (sampler) sampler(take, now_ms);
}

void set_handoff_pointer_sampler(std::function<void(ActiveRecording&, std::uint64_t)> sampler) {
  std::lock_guard lock(hooks().mutex);
  hooks().handoff_sampler = std::move(sampler);
}

void cancel_handoff_for_stop() {
  std::function<void()> hook;
  {
    std::lock_guard lock(hooks().mutex);
    hook = hooks().cancel_handoff;
  }
  if (hook) hook();
}

void set_cancel_handoff_hook(std::function<void()> hook) {
  std::lock_guard lock(hooks().mutex);
  hooks().cancel_handoff = std::move(hook);
}

void clear_screen_for_take() {
  std::function<void()> hook;
  {
    std::lock_guard lock(hooks().mutex);
    hook = hooks().clear_screen;
  }
  if (hook) hook();
}

void set_clear_screen_for_take_hook(std::function<void()> hook) {
  std::lock_guard lock(hooks().mutex);
  hooks().clear_screen = std::move(hook);
}

std::function<void()> set_own_windows_aside(const std::vector<Rect>& areas, const std::vector<std::uint64_t>& windows) {
  OwnWindowsAside hook;
  {
    std::lock_guard lock(hooks().mutex);
    hook = hooks().set_aside;
  }
  // With no hook the answer is an empty function, which the caller has to test before calling.
  return hook ? hook(areas, windows) : std::function<void()>();
}

void set_own_windows_aside_hook(OwnWindowsAside hook) {
  std::lock_guard lock(hooks().mutex);
  hooks().set_aside = std::move(hook);
}

}  // namespace fw::recording
