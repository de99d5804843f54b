/*
 * Drives a composition render from start to finish over a command channel to an encoder thread. A
 * start settles the output path, installs a new sender and finish flag, launches the thread, and
 * opens the session record once the encoder reports that it is ready. Each frame is then counted,
 * checked and sent, and its caller blocks until the encoder answers. Finishing takes the record
 * and the sender out of their shared slots, sends the last command and waits for the path.
 * Overlapping starts are told apart by the identity of their finish flag.
 */
#include "export/composition_render.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "common/console_lines.h"
#include "common/time.h"
#include "encoder/av_encoder.h"
#include "export/composition_session.h"
#include "export/raw_audio_block.h"
#include "export/render_progress.h"

namespace fw::exports {
namespace {

namespace fs = std::filesystem;
using encoder::Ack;

// Set once `Finish` is queued on the session's channel; an encoder thread that ends without it
// removes its unfinished file. One per session, replaced by each start together with the encoder
// sender (the sender's lock is taken inside this one, never the other way round), so the flag also
// tells whether a start still owns the sender slot.
struct FinishFlagSlot {
  std::mutex mutex;
  std::shared_ptr<std::atomic<bool>> flag;  // guarded by mutex
};
FinishFlagSlot& finish_flag_slot() {
  static auto* shared = new FinishFlagSlot();  // lives for the whole process
  return *shared;
}
// Hands out shared ownership, so a flag stays valid for its holder after another start has
// replaced it in the slot.
std::shared_ptr<std::atomic<bool>> current_finish_flag() {
  std::lock_guard lock(finish_flag_slot().mutex);
  return finish_flag_slot().flag;
}

// Waits for a reply with no deadline of its own: the channel drops queued replies when the thread ends.
template <class T>
std::optional<T> wait_reply(encoder::OneShotReceiver<T>& receiver) {
  for (;;) {
    if (receiver.ready()) return receiver.wait(std::chrono::milliseconds(0));
    // An hour without a reply just goes round again, so a slow encoder is not taken for one that
    // has ended.
    if (auto value = receiver.wait(std::chrono::hours(1))) return value;
    if (receiver.ready()) return std::nullopt;
  }
}

std::expected<fs::path, std::string> output_path_for(const StartCompositionRenderOptions& options,
                                                     const std::optional<fs::path>& downloads, std::int64_t now_ms) {
  if (!downloads) return std::unexpected(std::string("Could not find Downloads directory"));
  // Runs on the name as given, so an empty name has to pass this check before the default below
  // can replace it.
  if (auto checked = check_video_output_filename(options.output_filename); !checked)
    return std::unexpected(checked.error());
  std::string name = options.output_filename;
  // The default name comes from the start time in UTC: now_ms = 0 gives
  // composition_1970-01-01_00-00-00.mp4.
  if (name.empty()) name = "composition_" + time::format_utc(now_ms, "%Y-%m-%d_%H-%M-%S").value_or("unknown") + ".mp4";
  return *downloads / name;
}

}  // namespace

CompositionEncoderLaunch real_composition_encoder_launch() {
  return [](encoder::RenderEncoderSettings settings, encoder::EncoderCommandReceiver commands,
            encoder::OneShotSender<encoder::Ack> created) {
    // The flag is captured on the launching thread, so it must already be in the slot when the
    // launch runs. A later start that swaps the slot does not change which flag this thread looks
    // at.
    std::thread([settings = std::move(settings), commands = std::move(commands), created = std::move(created),
                 finished = current_finish_flag()]() mutable {
      // Copied first, because the settings are moved into the encoder on the next line.
      const std::string path = settings.output_path;
      encoder::run_render_audio_encoder_thread(std::move(settings), std::move(commands), std::move(created));
      // Reached when the encoder has returned. A flag still false means no finish was requested,
      // so the file is incomplete; once the flag is set, the file is left alone here even if
      // finishing failed.
      if (finished && !finished->load()) {
        // The error-code overloads report a failed check or removal without throwing; an exception
        // leaving a detached thread would end the process.
        std::error_code ignored;
        if (fs::is_regular_file(path, ignored)) fs::remove(path, ignored);
      }
    }).detach();
  };
}

// Takes over the sender slot as a start does. The new flag makes the ownership test of any earlier
// start fail, so that start can no longer clear this sender when its encoder fails.
void install_video_export_encoder(encoder::EncoderCommandSender sender) {
  std::lock_guard lock(finish_flag_slot().mutex);
  finish_flag_slot().flag = std::make_shared<std::atomic<bool>>(false);
  replace_composition_encoder_sender(std::move(sender));
}

std::expected<std::string, std::string> start_composition_render(const StartCompositionRenderOptions& options,
                                                                 const std::optional<fs::path>& downloads,
                                                                 std::int64_t now_ms,
                                                                 const CompositionEncoderLaunch& launch) {
  say(fmt::format("🎬 Starting composition render: {}x{} @ {}fps, {} frames\n", options.width, options.height,
                  options.fps, options.duration_frames));
  // The path, the directory and the old output are dealt with before the slots are touched, so a
  // start refused here leaves the installed sender and session as they were.
  auto path = output_path_for(options, downloads, now_ms);
  if (!path) return std::unexpected(path.error());
  std::error_code error;
  fs::create_directories(*downloads, error);
  if (error) return std::unexpected(fmt::format("Failed to create Downloads directory: {}", error.message()));
  say(fmt::format("📁 Output path: {}\n", path->string()));
  if (auto cleared = clear_video_output_path(*path, true); !cleared) return std::unexpected(cleared.error());

  auto [sender, receiver] = encoder::new_encoder_command_channel();
  // Serves twice: its value says whether a finish was requested, and its address identifies this
  // start in the ownership tests below.
  const auto owner = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(finish_flag_slot().mutex);
    finish_flag_slot().flag = owner;
    replace_composition_encoder_sender(std::move(sender));
  }
  const VideoExportDerived derived = derive_video_export_values(options);
  encoder::RenderEncoderSettings settings;
  settings.bitrate = options.video_bitrate_bps;
  settings.output_path = path->string();
  settings.color_space = encoder::normalize_color_space(options.color_space.value_or(""));
  settings.width = options.width;
  settings.height = options.height;
  settings.fps = options.fps;
  settings.add_audio_track = options.has_audio;
  settings.audio_sample_rate = derived.sample_rate;
  settings.audio_channels = derived.num_channels;
  auto [created, creation] = encoder::make_oneshot<Ack>();
  launch(std::move(settings), std::move(receiver), std::move(created));
  // Blocks until the encoder reports on its creation. No value means the thread ended without
  // replying; a value holding an error is the encoder's own reason.
  const std::optional<Ack> ready = wait_reply(creation);
  if (!ready || !*ready) {
    // The thread has ended: no session is left open on its channel.
    std::lock_guard lock(finish_flag_slot().mutex);
    // If another start has replaced the flag, the slots belong to it, and clearing them would cut
    // off its encoder. Otherwise the record goes as well, since an earlier session's sender was
    // already replaced above.
    if (finish_flag_slot().flag == owner) {
      replace_composition_encoder_sender(std::nullopt);
      replace_composition_session(std::nullopt);
    }
    return std::unexpected(ready ? ready->error() : std::string("Failed to create encoder: encoder thread ended"));
  }

  CompositionSessionRecord record;
  record.output_path = path->string();
  record.has_audio = options.has_audio;
  record.width = options.width;
  record.height = options.height;
  record.fps = options.fps;
  {
    // A start that began meanwhile owns the session now; its record is not overwritten.
    std::lock_guard lock(finish_flag_slot().mutex);
    // Tested and stored under one lock, so no other start can take the slot in between.
    if (finish_flag_slot().flag == owner) replace_composition_session(std::move(record));
  }
  say("✅ Composition render session started\n");
  return path->string();
}

std::expected<void, std::string> add_composition_frame(std::vector<std::uint8_t> pixels, std::int64_t timestamp_ms,
                                                       PixelOrder order, bool raw) {
  auto counted = count_composition_frame();
  if (!counted) return std::unexpected(counted.error());
  if (raw) {
    // Frames from the raw path also move the progress record, unless it is no longer active. The
    // count is capped at the total: frame 301 of 300 is shown as 300.
    update_render_progress([&](BrowserRenderProgress& progress) {
      if (!progress.active) return;
      progress.stage = "rendering";
      progress.current_frame = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(progress.total_frames, counted->frame_count));
    });
  }
  // Four bytes for each pixel with no row padding: 1920x1080 needs exactly 8,294,400 bytes.
  const std::uint64_t expected = counted->width * counted->height * 4;
  if (pixels.size() != expected)
    return std::unexpected(fmt::format("Frame data size mismatch: got {} bytes, expected {} bytes", pixels.size(), expected));
  // Claimed after the size check, so a frame of the wrong size does not use up its timestamp.
  if (auto claimed = claim_composition_frame_time(timestamp_ms); !claimed) return std::unexpected(claimed.error());
  auto sender = clone_composition_encoder_sender();
  if (!sender) return std::unexpected(sender.error());

  auto [reply, receiver] = encoder::make_oneshot<Ack>();
  const auto stamp = static_cast<std::uint64_t>(timestamp_ms);
  encoder::EncoderCommand command =
      order == PixelOrder::Bgra
          ? encoder::EncoderCommand(encoder::BgraFrame{stamp, std::move(pixels), std::move(reply)})
          : encoder::EncoderCommand(encoder::RgbaFrame{stamp, std::move(pixels), std::move(reply)});
  // A true result means the command was not sent, so there is no reply to wait for.
  if (encoder::send_encoder_command(*sender, std::move(command)))
    return std::unexpected(std::string("Failed to send frame to encoder thread"));
  std::optional<Ack> answer = wait_reply(receiver);
  // Two layers of failure: no value means the reply was dropped, while an error inside the value
  // is the encoder's verdict on this frame.
  if (!answer) return std::unexpected(std::string("Failed to receive response from encoder thread"));
  return *answer;
}

std::expected<void, std::string> add_composition_frame_raw(std::span<const std::uint8_t> body, PixelOrder order) {
  // The first 8 bytes are the timestamp and the rest is pixels, so a 2x2 frame arrives as 8 + 16 =
  // 24 bytes.
  if (body.size() < 8) return std::unexpected(std::string("Payload too small - missing timestamp header"));
  return add_composition_frame(std::vector<std::uint8_t>(body.begin() + 8, body.end()), read_timestamp_header(body),
                               order, true);
}

std::expected<std::string, std::string> finish_composition_render() {
  // Taking the record out first closes the session whatever happens below; a second finish stops
  // here with the "no active session" error.
  auto record = replace_composition_session(std::nullopt);
  if (!record) return std::unexpected(std::string("No active composition render session"));
  say(fmt::format("🏁 Finishing composition render ({} frames)...\n", record->frame_count));
  TakenCompositionEncoder taken = take_composition_encoder();
  if (!taken.sender) return std::unexpected(std::string("Encoder not initialized"));
  // Set before the command is sent, not after: the encoder thread may finish and end at once, and
  // if it still read false it would delete the completed file.
  if (auto flag = current_finish_flag()) flag->store(true);
  auto [reply, receiver] = encoder::make_oneshot<std::expected<std::string, std::string>>();
  if (encoder::send_encoder_command(*taken.sender, encoder::Finish{std::move(reply)}))
    return std::unexpected(std::string("Failed to send finish command to encoder thread"));
  auto answer = wait_reply(receiver);
  if (!answer) return std::unexpected(std::string("Failed to receive response from encoder thread"));
  if (!*answer) return std::unexpected(answer->error());
  // Looked at after the encoder has answered: an audio failure not yet reported to a caller turns
  // an otherwise successful finish into an error.
  if (auto failure = taken.unanswered_audio_failure()) return std::unexpected(std::move(*failure));
  say(fmt::format("✅ Composition render completed: {}\n", **answer));
  return **answer;
}

}  // namespace fw::exports
