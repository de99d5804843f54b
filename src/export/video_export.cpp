/*
 * Starts a video export: it checks the options, resets the state shared by exports, prepares the
 * output file and encoder, and hands a filled job to the context's render task. The order matters,
 * because a refused option must leave a running export's state alone, while a later refusal must
 * also mark the newly announced progress as failed. The small functions ahead of the start compute
 * its scale check, disk need, worker count and file name from plain values, so they can be called
 * without a session. Rendering itself happens in the spawned task.
 */
#include "export/video_export.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "common/console_lines.h"
#include "encoder/av_encoder.h"
#include "export/composition_render.h"
#include "export/composition_session.h"
#include "export/render_env.h"
#include "export/render_metrics.h"
#include "export/render_progress.h"
#include "export/render_session.h"
#include "export/render_window.h"
#include "export/utf8_text.h"

namespace fw::exports {
namespace {

using Failure = std::unexpected<std::string>;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// Divisor for the sizes in the disk space refusal, so its "GB" counts units of 2^30 bytes.
constexpr double kGiB = 1073741824.0;
constexpr std::uint32_t kMaxWorkers = 8;

// The test subtracts instead of adding because kMax - b cannot wrap, while a + b can.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }

// ceil(x) as unsigned 64-bit: negative and NaN give 0, too large the maximum.
std::uint64_t ceil_to_u64(double x) {
  const double up = std::ceil(x);
  // Written as a negated comparison so that NaN, which fails every comparison, also lands here.
  if (!(up > 0)) return 0;
  // The bound is 2^64 itself; casting a double that large to 64 bits is undefined.
  if (up >= 18446744073709551616.0) return kMax;
  return static_cast<std::uint64_t>(up);
}

}  // namespace

json::OrderedValue browser_render_start_json(const BrowserRenderStart& start) {
  json::OrderedValue out = json::OrderedValue::object();
  out["output_path"] = start.output_path;
  out["session_id"] = start.session_id;
  return out;
}

std::expected<void, std::string> check_uniform_scale(std::uint32_t vw, std::uint32_t vh, std::uint32_t w,
                                                     std::uint32_t h) {
  // Cross products compare the two scales without division. A difference below vw puts the height
  // less than one pixel off, and one below vh does the same for the width, hence the smaller side
  // as limit. For 320x180 into 333x187: 59940 against 59840 differ by 100, under 180, so it
  // passes.
  const std::uint64_t a = std::uint64_t{vh} * w;
  const std::uint64_t b = std::uint64_t{vw} * h;
  const std::uint64_t difference = a > b ? a - b : b - a;
  if (difference < std::min(vw, vh)) return {};
  return Failure(fmt::format(
      "Original Safe requires one uniform viewport-to-encoded scale (viewport {}x{}, encoded {}x{})", vw, vh, w, h));
}

std::uint32_t encoded_probe_rows(std::uint32_t h, std::uint32_t vh) {
  const std::uint64_t scaled = std::uint64_t{kProbeRowsLogical} * h;
  // Rounds up so that a partly covered row still belongs to the band: 18 logical rows at h 187 and
  // vh 180 give (3366 + 179) / 180 = 19. The caller must have ruled out a zero vh.
  const std::uint64_t rows = (scaled + vh - 1) / vh;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(rows, h));
}

std::uint64_t needed_export_bytes(const StartCompositionRenderOptions& o) {
  // A rate of 0 counts as 1 to keep the division defined.
  const std::uint32_t f = std::max<std::uint32_t>(o.fps, 1);
  const double seconds = static_cast<double>(o.duration_frames) / f;
  std::uint64_t bitrate = 0;
  if (o.video_bitrate_bps) {
    bitrate = *o.video_bitrate_bps;
  } else {
    // In 128 bits so that no size wraps; the clamp keeps the result in range.
    const unsigned __int128 raw = static_cast<unsigned __int128>(f) * o.width * o.height * 24 / 4 / 25;
    // 1920x1080 at 30 fps gives 14,929,920 and stays as it is; 3840x2160 at 60 fps gives
    // 119,439,360 and is cut to 90,000,000.
    bitrate = static_cast<std::uint64_t>(std::clamp<unsigned __int128>(raw, 12'000'000, 90'000'000));
  }
  const std::uint64_t video = ceil_to_u64(seconds * static_cast<double>(bitrate) * 0.125);
  const std::uint64_t audio = o.has_audio ? ceil_to_u64(256000.0 * seconds * 0.125) : 0;
  const std::uint64_t media = saturating_add(video, audio);
  // Room for the media twice plus 1 GiB. Sixty seconds of 1920x1080 at 30 fps with audio need
  // 111,974,400 + 1,920,000 bytes, doubled to 227,788,800, so 1,301,530,624 in all.
  return saturating_add(saturating_add(media, media), 1'073'741'824);
}

std::string disk_space_refusal(std::uint64_t needed, std::uint64_t available, const std::string& folder) {
  return fmt::format(
      "Not enough disk space to export. Framewell needs about {:.1f} GB free for this render, but only {:.1f} GB is "
      "available in {}. Free up disk space and try again.",
      static_cast<double>(needed) / kGiB, static_cast<double>(available) / kGiB, folder);
}

RenderWorkers render_worker_count(const char* value, std::uint32_t duration_frames, std::uint32_t automatic,
                                  bool has_audio) {
  std::uint64_t wanted = automatic;
  // A value that parses replaces the automatic count; otherwise the automatic one stands.
  if (auto parsed = render_unsigned_value(value)) wanted = *parsed;
  // Clamped while still 64 bits wide, so a huge setting becomes 8 and is not truncated to some
  // small number.
  std::uint32_t count = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(wanted, 1, kMaxWorkers));
  // No worker is left without a frame. A duration of 0 gives a count of 0, which the start treats
  // like a single window.
  count = std::min(count, duration_frames);
  // The notice is set only when audio really takes windows away, not when one was the result
  // anyway.
  if (count >= 2 && has_audio) return {1, true};
  return {count, false};
}

std::uint32_t automatic_render_windows(std::uint32_t cores, std::uint64_t free_bytes, std::uint64_t window_bytes) {
  constexpr std::uint64_t kReserve = 2ull << 30;
  // One window per three cores, rounded up, at most one per two: on 13 cores five windows exported
  // about as fast as six (1.09× against 1.02–1.17× real time) for 10 % less CPU a frame, four
  // nearly as fast again (1.04×); on four cores two windows are faster than one (0.58× and 0.45×).
  const std::uint64_t by_cores = std::max<std::uint32_t>(1, std::min(cores / 2, (cores + 2) / 3));
  // The comparison guards the unsigned subtraction, which would wrap when less than the reserve is
  // free.
  const std::uint64_t spare = free_bytes > kReserve ? free_bytes - kReserve : 0;
  // A window size of 0 means memory sets no limit, and also avoids dividing by zero. With 6 GiB
  // free and 1.5 GiB a window, 4 GiB are spare and two windows fit.
  const std::uint64_t by_memory = window_bytes == 0 ? kMaxWorkers : spare / window_bytes;
  // One window is granted even when the spare memory holds none.
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(std::min(by_cores, by_memory), 1, kMaxWorkers));
}

std::string video_output_file_name(const std::string& output_filename, const std::tm& local_time) {
  // A given name is used unchanged; start_browser_render has checked it by then.
  if (!output_filename.empty()) return output_filename;
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local_time);
  return fmt::format("composition_{}.mp4", stamp);
}

std::expected<BrowserRenderStart, std::string> start_browser_render(const StartCompositionRenderOptions& options,
                                                                    const VideoExportContext& context) {
  // Held until the return, so two starts cannot mix their resets, session numbers and encoder
  // senders.
  std::lock_guard start_lock(export_start_lock());

  // 1–8: the checks; nothing changes before step 9.
  const std::optional<std::string> canvas = context.environment("FRAMEWELL_RENDER_WEBCODECS_CANVAS");
  if (render_switch_on(canvas ? canvas->c_str() : nullptr) || options.webcodecs_canvas.value_or(false) ||
      (options.renderer_variant && *options.renderer_variant != "native-retry")) {
    return Failure("The WebCodecs renderer has been retired. Use Original Safe (native-retry).");
  }
  const std::uint32_t w = options.width;
  const std::uint32_t h = options.height;
  if (w == 0 || h == 0) return Failure("Original Safe encoded dimensions must be positive");
  // A single viewport side is refused because the other would silently fall back to the encoded
  // size.
  if (options.viewport_width.has_value() != options.viewport_height.has_value()) {
    return Failure("Original Safe viewport_width and viewport_height must be provided together");
  }
  const std::uint32_t vw = options.viewport_width.value_or(w);
  const std::uint32_t vh = options.viewport_height.value_or(h);
  if (vw == 0 || vh == 0) return Failure("Original Safe logical viewport dimensions must be positive");
  // Must follow the zero checks: with a zero side the limit would be 0 and the error would blame
  // the scale.
  if (auto uniform = check_uniform_scale(vw, vh, w, h); !uniform) return Failure(uniform.error());
  if (auto name = check_video_output_filename(options.output_filename); !name) return Failure(name.error());
  const std::uint32_t probe_rows = encoded_probe_rows(h, vh);
  say(fmt::format("🌐 Starting browser-based render: {}x{} logical viewport -> {}x{} encoded @ {}fps, {} frames "
                  "(readiness probe {} logical -> {} encoded rows)\n",
                  vw, vh, w, h, options.fps, options.duration_frames, kProbeRowsLogical, probe_rows));

  // 9–13: the shared state for the new session.
  start_render_progress(options.duration_frames);
  // Reset before the task is spawned, so a cancel meant for an earlier export does not carry over.
  set_render_cancel_flag(false);
  clear_last_render_perf_report();
  clear_last_native_render_metrics();
  const std::uint64_t session = advance_render_session();
  // An export without audio has nothing to wait for, so its audio counts as complete from the
  // start.
  set_render_audio_complete(!options.has_audio);
  // From here a refusal ends the export it has announced.
  auto refuse = [](std::string text) -> std::expected<BrowserRenderStart, std::string> {
    // The progress takes its copy of the text first, since the return below moves it away.
    update_render_progress([&text](BrowserRenderProgress& p) {
      p.active = false;
      p.stage = "error";
      p.error = text;
    });
    return Failure(std::move(text));
  };

  // 14–19: the output file.
  const std::string name = video_output_file_name(options.output_filename, context.local_time());
  auto folder = context.video_library_folder();
  if (!folder) return refuse(folder.error());
  const std::string folder_text = folder->string();
  auto available = context.free_space(folder_text);
  if (!available) return refuse(available.error());
  const std::uint64_t needed = needed_export_bytes(options);
  if (*available < needed) return refuse(disk_space_refusal(needed, *available, folder_text));
  const std::filesystem::path output = *folder / name;
  // Comes after the space check, so a refusal for lack of space returns before the output path is
  // touched.
  if (auto cleared = clear_video_output_path(output, false); !cleared) return refuse(cleared.error());
  // This text goes to the session record and the caller. The encoder and the job get
  // output.string() instead, because replaced bytes would name a different file.
  const std::string output_text = to_utf8_lossy(output.native());

  // 20–23: the encoder thread behind a new channel, and the session record.
  const VideoExportDerived derived = derive_video_export_values(options);
  const std::optional<std::string> workers_value = context.environment("FRAMEWELL_RENDER_WORKERS");
  // Without an automatic_windows callback the automatic count is 1.
  const RenderWorkers workers =
      render_worker_count(workers_value ? workers_value->c_str() : nullptr, options.duration_frames,
                          context.automatic_windows ? context.automatic_windows() : 1, options.has_audio);
  auto [sender, receiver] = encoder::new_encoder_command_channel();
  install_video_export_encoder(std::move(sender));
  encoder::RenderEncoderSettings settings;
  settings.bitrate = options.video_bitrate_bps;
  settings.output_path = output.string();
  settings.color_space = encoder::normalize_color_space(options.color_space.value_or(""));
  settings.width = w;
  settings.height = h;
  settings.fps = options.fps;
  settings.add_audio_track = options.has_audio;
  settings.audio_sample_rate = derived.sample_rate;
  settings.audio_channels = derived.num_channels;
  // Parallel windows write segments through encoders of their own, started by the engine; this
  // channel only replaces an older export's sender.
  if (workers.count < 2) context.launch_encoder(settings, std::move(receiver));
  CompositionSessionRecord record;
  record.output_path = output_text;
  record.width = w;
  record.height = h;
  record.frame_count = 0;
  record.fps = options.fps;
  record.has_audio = options.has_audio;
  // The record is in place before the render task is spawned.
  replace_composition_session(std::move(record));

  // 24–26: the render task.
  BrowserRenderJob job;
  if (workers.notice) say("ℹ️ native-quality streams the export's audio into one encoder; forcing single-window render\n");
  if (workers.count >= 2) say(fmt::format("🪟 Rendering in {} parallel windows\n", workers.count));
  job.workers = workers.count;
  job.session = session;
  job.width = w;
  job.height = h;
  job.viewport_width = vw;
  job.viewport_height = vh;
  job.probe_rows_logical = kProbeRowsLogical;
  job.probe_rows_encoded = probe_rows;
  job.duration_frames = options.duration_frames;
  job.fps = options.fps;
  job.source_fps = derived.source_fps;
  job.source_frame_count = derived.source_frame_count;
  job.source_start_frame = derived.source_start_frame;
  job.has_audio = options.has_audio;
  job.output_path = output.string();
  // The last use of settings, so they can be moved; launch_encoder needed them intact above.
  job.encoder = std::move(settings);
  // Spawned last, when the progress, session number, encoder sender and session record all belong
  // to this export.
  context.spawn_render_task(job);

  return BrowserRenderStart{output_text, session};
}

}  // namespace fw::exports
