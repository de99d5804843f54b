#include "export/video_export_commands.h"

#include <cstdlib>
#include <ctime>
#include <thread>

#include "encoder/render_encoder_thread.h"
#include "export/browser_render_task.h"
#include "export/disk_space.h"
#include "export/render_env.h"
#include "export/screen_lock.h"
#include "export/video_export.h"
#include "library/library_folders.h"

namespace fw::exports {
namespace {

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

VideoExportContext process_context(shell::Runtime* runtime, std::shared_ptr<RenderWindowHost> windows,
                                   std::function<void()> close_crash_report_windows) {
  VideoExportContext context;
  context.environment = &environment_value;
  context.video_library_folder = [] {
    return library::resolve_library_directory(library::LibraryDirectoryKind::VideoExport);
  };
  context.free_space = [](const std::string& path) { return available_disk_space(path); };
  context.local_time = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
  };
  context.launch_encoder = [](encoder::RenderEncoderSettings settings, encoder::EncoderCommandReceiver commands) {
    std::thread([settings = std::move(settings), commands = std::move(commands)]() mutable {
      encoder::run_render_encoder_thread(std::move(settings), std::move(commands));
    }).detach();
  };
  context.spawn_render_task = [runtime, windows = std::move(windows),
                               close = std::move(close_crash_report_windows)](BrowserRenderJob job) {
    runtime->spawn_blocking([job, windows, close] {
      RenderWindowContext windows_context;
      windows_context.host = windows.get();
      windows_context.session_locked_now = &refresh_screen_locked;
      windows_context.screen_locked = &screen_locked;
      windows_context.close_crash_report_windows = close;
      browser_render_task(job, windows_context, render_switch_on(std::getenv("FRAMEWELL_RENDER_DEBUG")));
    });
  };
  return context;
}

}  // namespace

std::expected<void, std::string> register_video_export_commands(shell::Router& router,
                                                                std::shared_ptr<RenderWindowHost> windows,
                                                                std::function<void()> close_crash_report_windows) {
  return router.register_handler(
      "start_browser_render", [windows, close = std::move(close_crash_report_windows)](shell::Call& call) -> shell::Answer {
        auto options = call.args.get<StartCompositionRenderOptions>("options");
        auto started = start_browser_render(options, process_context(call.runtime, windows, close));
        if (!started) return std::unexpected(started.error());
        return shell::Reply(browser_render_start_json(*started));
      });
}

}  // namespace fw::exports
