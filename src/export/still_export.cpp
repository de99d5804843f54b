/*
 * Exports one frame as an image by loading the render page in a window, waiting until it reports
 * that frame, and saving the window's pixels. start_browser_snapshot claims the progress record
 * and a new session, calls run_browser_snapshot, then closes the window and records the result.
 * The page's answers arrive through shared state (ready frame, progress error, cancel flag) that
 * wait_for_ready_frame polls. The session number guards all of this: once a newer session exists,
 * the export ends with "Render superseded" and skips the cleanup.
 */
#include "export/still_export.h"

#include <chrono>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "export/render_page.h"
#include "export/render_failure.h"
#include "export/render_progress.h"
#include "export/render_session.h"
#include "export/render_window.h"
#include "export/retire_render_window.h"
#include "export/snapshot_pixels.h"
#include "export/utf8_text.h"

namespace fw::exports {
namespace {

using namespace std::chrono_literals;
using Failure = std::unexpected<std::string>;

constexpr auto kReadyPoll = 10ms;
// At 10 ms a poll this allows about 30 s for loading; the warm-up limits below come to about 15 s
// at frame 0 and 60 s at other frames.
constexpr int kLoadPolls = 3000;
constexpr int kWarmPollsAtFrameZero = 1500;
constexpr int kWarmPolls = 6000;
constexpr int kClosedChecks = 80;
constexpr auto kClosedCheck = 25ms;
constexpr auto kAfterClose = 250ms;

constexpr const char* kLoadTimeout =
    "Timeout waiting for render window to signal readiness. The render page may have failed to load or did not "
    "call signal_render_ready.";

// Polls until the page reports `frame` for `session`; the first of supersede, page error and cancel
// ends the wait, and so does the last of `polls` polls with `timeout`.
std::expected<void, std::string> wait_for_ready_frame(RenderWindowHost& host, std::uint64_t session,
                                                      std::uint32_t frame, int polls, const std::string& timeout) {
  // There is one gap fewer than there are polls: 3000 polls give a limit of 29,990 ms.
  auto outcome = poll_render_wait(host, (polls - 1) * kReadyPoll, kReadyPoll,
                                  [&]() -> std::optional<std::expected<void, std::string>> {
                                    // Checked first, because the error, cancel flag and ready
                                    // frame read below are shared and may already belong to a
                                    // newer session.
                                    if (!is_current_render_session(session)) return Failure("Render superseded");
                                    if (auto failed = render_failure(session)) return Failure(std::move(*failed));
                                    if (auto error = render_progress().error) return Failure(std::move(*error));
                                    if (render_cancel_requested()) return Failure("Render cancelled");
                                    if (render_ready_frame() == static_cast<std::int32_t>(frame))
                                      return std::expected<void, std::string>();
                                    return std::nullopt;
                                  });
  // An empty outer result means that time ran out; otherwise it holds the success or failure that
  // ended the wait.
  if (!outcome) return Failure(timeout);
  return *outcome;
}

// Closes a leftover render window and waits until it is gone (at most 80 checks 25 ms apart), then
// another 250 ms.
void close_leftover_window(RenderWindowHost& host) {
  if (!host.window_exists(kRenderWindowLabel)) return;
  host.request_close(kRenderWindowLabel);
  (void)wait_until_window_gone(host, kRenderWindowLabel, kClosedChecks + 1, kClosedCheck);
  host.sleep(kAfterClose);
}

std::expected<std::vector<std::uint8_t>, std::string> take_snapshot(RenderWindowHost& host,
                                                                    const StartBrowserSnapshotOptions& options,
                                                                    ColorSpace color_space) {
  auto window = host.native_window(kRenderWindowLabel);
  if (!window) return Failure("Failed to get NSWindow: " + window.error());
  // Starting with a size_t makes the whole product size_t, so it is not computed in 32 bits. A
  // 1920x1080 picture takes 8,294,400 bytes.
  std::vector<std::uint8_t> pixels(std::size_t{options.width} * options.height * 4, 0);
  std::string message;
  const bool taken = host.snapshot_bgra(*window, options.width, options.height, pixels, color_space_text(color_space),
                                        message);
  // Runs before `taken` is examined, so the stream is torn down after a failed snapshot too.
  host.teardown_stream(*window);
  if (!taken) return Failure(message.empty() ? std::string("WKWebView snapshot failed") : message);
  return pixels;
}

}  // namespace

// Returns at the first step that fails, leaving the window open and the progress record active;
// start_browser_snapshot cleans up both.
std::expected<std::string, std::string> run_browser_snapshot(const StartBrowserSnapshotOptions& options,
                                                             ImageFormat format, std::uint64_t session,
                                                             const StillExportContext& context) {
  RenderWindowHost& host = *context.host;
  const StillExportValues values = derive_still_export_values(options, format);

  // 1–3: the destination.
  const std::string name = still_image_file_name(options.output_filename, values.extension, context.local_time());
  if (auto bare = check_bare_file_name(name); !bare) return Failure(bare.error());
  auto library = context.image_library_folder();
  if (!library) return Failure(library.error());
  const std::filesystem::path folder = *library / "Exports";
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  // A folder that already exists is not an error here.
  if (made) return Failure("Could not create image export directory: " + made.message());
  const std::filesystem::path destination = folder / name;

  // 4–8: the render window.
  const std::optional<std::string> debug_value = context.render_debug_value();
  const bool debug = render_debug_flag(debug_value ? debug_value->c_str() : nullptr);
  // Must come before the window is created: a frame number left by an earlier export could equal
  // the wanted one and end the first wait before this page has painted.
  exchange_render_ready_frame(kNoReadyFrame);
  close_leftover_window(host);
  RenderWindowSpec spec;
  spec.label = kRenderWindowLabel;
  spec.title = "Render Window";
  spec.url = render_page_address(still_render_page_query(options, values, debug, session));
  spec.width = options.width;
  spec.height = options.height;
  spec.debug = debug;
  if (auto created = host.create_window(spec); !created) return Failure("Failed to create render window: " + created.error());
  if (auto prepared = host.prepare_window(kRenderWindowLabel, debug); !prepared) {
    return Failure("Failed to get NSWindow: " + prepared.error());
  }
  if (!debug) host.ignore_mouse_and_place(kRenderWindowLabel);
  // A cancel that came first owns the record already.
  update_render_progress([session](BrowserRenderProgress& p) {
    if (is_current_render_session(session)) p.stage = "rendering";
  });

  // 10–11: the first paint and two warm-up passes.
  const std::uint32_t frame = values.export_frame;
  if (auto loaded = wait_for_ready_frame(host, session, frame, kLoadPolls, kLoadTimeout); !loaded) return Failure(loaded.error());
  // Passes count from 2 because the load was the first. Each one clears the ready frame before
  // asking for the same frame again; without that the previous signal would satisfy the wait at
  // once, and clearing after the script could erase the new signal.
  for (const int pass : {2, 3}) {
    exchange_render_ready_frame(kNoReadyFrame);
    if (auto evaluated = host.evaluate(kRenderWindowLabel, set_frame_script(frame)); !evaluated) {
      return Failure(fmt::format("Failed to warm render frame {} pass {}: {}", frame, pass, evaluated.error()));
    }
    const int polls = frame == 0 ? kWarmPollsAtFrameZero : kWarmPolls;
    if (auto warmed = wait_for_ready_frame(host, session, frame, polls,
                                           fmt::format("Timeout waiting for frame {} warm-up pass {}", frame, pass));
        !warmed) {
      return Failure(warmed.error());
    }
  }

  // 12–13: the picture, straight RGBA.
  auto pixels = take_snapshot(host, options, values.color_space);
  if (!pixels) return Failure(pixels.error());
  bgra_premultiplied_to_rgba(*pixels);

  // 14–18: the file.
  const std::vector<std::uint8_t> profile =
      fetch_icc_profile(context.icc_profile_copy, color_space_text(values.color_space));
  const RgbaImage image{*pixels, options.width, options.height};
  // The last wait is over by now, so this lets a cancel or a newer session that arrived during the
  // snapshot still stop the save.
  auto before_save = [session]() -> std::expected<void, std::string> {
    if (render_cancel_requested()) return Failure("Render cancelled");
    if (!is_current_render_session(session)) return Failure("Render superseded");
    return {};
  };
  if (auto written = write_image_export(destination, image, format, profile, options.quality, before_save); !written) {
    return Failure(written.error());
  }
  return to_utf8_lossy(destination.native());
}

std::expected<std::string, std::string> start_browser_snapshot(const StartBrowserSnapshotOptions& options,
                                                               const StillExportContext& context) {
  // Options are validated before anything shared is touched, so a bad request leaves a running
  // export's record alone.
  if (auto checked = check_still_dimensions(options); !checked) return Failure(checked.error());
  auto format = still_image_format(options);
  if (!format) return Failure(format.error());
  // Held from the busy check until the new session number exists, so that starts taking this lock
  // cannot interleave. It is released before the long render.
  std::unique_lock start_lock(export_start_lock());
  bool busy = false;
  // The check and the claim happen in one update; when another export is active its record stays
  // unchanged.
  update_render_progress([&busy](BrowserRenderProgress& p) {
    if (p.active) {
      busy = true;
      return;
    }
    p.active = true;
    p.stage = "preparing";
    p.current_frame = 0;
    p.total_frames = 1;
    p.started_at = ProgressClock::now();
    p.error.reset();
  });
  if (busy) return Failure("Another export is already running");
  // Cleared only after the busy check, so a refused start does not wipe out a cancel meant for the
  // running export.
  set_render_cancel_flag(false);
  const std::uint64_t session = advance_render_session();
  start_lock.unlock();

  auto outcome = run_browser_snapshot(options, *format, session, context);

  // A newer session owns the render window and the progress record now.
  if (!is_current_render_session(session)) return Failure("Render superseded");
  RenderWindowHost& host = *context.host;
  // An export that failed early may never have created a window.
  if (host.window_exists(kRenderWindowLabel)) {
    retire_render_window(host, kRenderWindowLabel);
    host.request_close(kRenderWindowLabel);
  }
  // `active` drops only after the window was asked to close, so until then another start is
  // refused as busy.
  update_render_progress([&outcome](BrowserRenderProgress& p) {
    p.active = false;
    p.stage = outcome ? "complete" : "error";
    p.current_frame = outcome ? 1 : 0;
    if (outcome) {
      p.error.reset();
    } else {
      p.error = outcome.error();
    }
  });
  return outcome;
}

}  // namespace fw::exports
