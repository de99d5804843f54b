/*
 * Cancels an export in one blocking pass under the export start lock. The flag and the session
 * change first, so work tied to the old session is out of date before its windows go. Audio is
 * reached only through a registered callback, and the progress is marked last.
 */
#include "export/render_cancel.h"

#include <mutex>
#include <string>
#include <thread>

#include "export/render_progress.h"
#include "export/render_session.h"

namespace fw::exports {
namespace {

struct DiscardHook {
  std::mutex mutex;
  std::function<void()> discard;  // guarded by mutex
};

DiscardHook& discard_hook() {
  static auto* shared = new DiscardHook();  // lives for the whole process
  return *shared;
}

}  // namespace

void set_render_audio_discard(std::function<void()> discard) {
  std::lock_guard lock(discard_hook().mutex);
  discard_hook().discard = std::move(discard);
}

void cancel_browser_render(const ExportHost& host, std::chrono::milliseconds blank_pause) {
  std::lock_guard start_lock(export_start_lock());
  set_render_cancel_flag(true);
  advance_render_session();
  // The bound is inclusive: slots 0 to `kMaxRenderWorkers` are all emptied.
  for (std::uint32_t worker = 0; worker <= kMaxRenderWorkers; ++worker) exchange_render_ready_frame(kNoReadyFrame, worker);
  if (host.close_crash_report_windows) host.close_crash_report_windows();
  std::vector<std::string> labels = host.window_labels ? host.window_labels() : std::vector<std::string>{};
  for (const std::string& label : labels) {
    if (!label.starts_with("render-window")) continue;
    if (host.blank_window && !host.blank_window(label)) continue;  // closed meanwhile
    std::this_thread::sleep_for(blank_pause);
    if (host.destroy_window) host.destroy_window(label);
  }
  // Copied under the mutex but called after its release, so the callback may take other locks or
  // replace the hook without a deadlock.
  std::function<void()> discard;
  {
    std::lock_guard lock(discard_hook().mutex);
    discard = discard_hook().discard;
  }
  if (discard) discard();
  update_render_progress([](BrowserRenderProgress& p) {
    p.active = false;
    p.stage = "error";
    p.error = "Cancelled by user";
  });
}

}  // namespace fw::exports
