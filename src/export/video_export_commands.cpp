/*
 * Puts the start of a video export behind the router and ties it to the running process. A call
 * reads its options, builds a fresh context of process functions and runs the start with it; on
 * success the calling window becomes the session's owner and the answer goes back. The context's
 * two launch hooks move the long work elsewhere: the encoder to a detached thread, the render task
 * to the runtime's blocking pool.
 */
#include "export/video_export_commands.h"

#include <cstdlib>
#include <ctime>
#include <thread>

#include "encoder/render_encoder_thread.h"
#include "export/browser_render_task.h"
#include "export/disk_space.h"
#include "export/render_failure.h"
#include "export/render_env.h"
#include "export/render_memory.h"
#include "export/screen_lock.h"
#include "export/render_stream_capture.h"
#include "export/video_export.h"
#include "export_helpers.h"
#include "library/library_folders.h"

namespace fw::exports {
namespace {

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // Copied at once: the pointer from getenv belongs to the environment, and a later change to it
  // may invalidate the text.
  return std::string(value);
}

// The suffix is an extra to another message, so a folder or free-space lookup that fails gives
// empty text instead of an error of its own.
std::string process_disk_space_suffix() {
  auto folder = library::resolve_library_directory(library::LibraryDirectoryKind::VideoExport);
  if (!folder) return {};
  auto available = available_disk_space(folder->string());
  if (!available) return {};
  return disk_space_suffix_text(folder->string(), *available);
}

void launch_render_encoder(encoder::RenderEncoderSettings settings, encoder::EncoderCommandReceiver commands) {
  // The lambda is mutable because both captures are moved on into the encoder loop; a const
  // capture could not be moved from.
  std::thread([settings = std::move(settings), commands = std::move(commands)]() mutable {
    encoder::run_render_encoder_thread(std::move(settings), std::move(commands));
  }).detach();
}

VideoExportContext process_context(shell::Runtime* runtime, std::shared_ptr<const ExportHost> host) {
  VideoExportContext context;
  context.environment = &environment_value;
  context.video_library_folder = [] {
    return library::resolve_library_directory(library::LibraryDirectoryKind::VideoExport);
  };
  context.free_space = [](const std::string& path) { return available_disk_space(path); };
  context.local_time = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The `_r` form fills the caller's own struct, so starts on different pool threads share no
    // static buffer.
    localtime_r(&now, &local);
    return local;
  };
  context.launch_encoder = &launch_render_encoder;
  context.automatic_windows = [] {
    const std::uint64_t free = available_memory_bytes();
    // A reading of 0 free bytes is replaced by three windows' worth. With a 1 GiB window that is 3
    // GiB, and the 2 GiB held back leaves room for one window.
    return automatic_render_windows(usable_cores(), free == 0 ? render_window_resident_bytes() * 3 : free,
                                    render_window_resident_bytes());
  };
  context.spawn_render_task = [runtime, host = std::move(host)](BrowserRenderJob job) {
    // The engine context is built inside the blocking task. The captured shared pointer keeps the
    // host alive for as long as the task uses the raw pointers taken from it.
    runtime->spawn_blocking([job, host] {
      RenderEngineContext engine;
      engine.windows.host = host->render_windows.get();
      engine.windows.session_locked_now = &refresh_screen_locked;
      engine.windows.screen_locked = &screen_locked;
      engine.windows.close_crash_report_windows = host->close_crash_report_windows;
      engine.capture = &native_render_stream_capture();
      engine.environment = &environment_value;
      engine.disk_space_suffix = &process_disk_space_suffix;
      engine.begin_export_activity = &framewell_begin_export_activity;
      engine.end_export_activity = &framewell_end_export_activity;
      engine.launch_encoder = &launch_render_encoder;
      browser_render_task(job, engine, host.get());
    });
  };
  return context;
}

}  // namespace

std::expected<void, std::string> register_video_export_commands(shell::Router& router,
                                                                std::shared_ptr<const ExportHost> host) {
  return router.register_handler(
      "start_browser_render", [host = std::move(host)](shell::Call& call) -> shell::Answer {
        auto options = call.args.get<StartCompositionRenderOptions>("options");
        // The context is made anew for this call because its hooks need the call's runtime.
        auto started = start_browser_render(options, process_context(call.runtime, host));
        if (!started) return std::unexpected(started.error());
        // The page that copies the output to its destination: the export fails when it ends.
        set_render_owner(started->session_id, call.window_label);
        return shell::Reply(browser_render_start_json(*started));
      });
}

}  // namespace fw::exports
