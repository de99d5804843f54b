/*
 * Turns one start request into a running encoder thread and a filled recording slot. The start
 * flag is claimed first, then the output path is cleared, then the thread is launched and the
 * caller blocks on a one-shot reply carrying the instant of the first frame. The stop flag and the
 * counters are shared with the thread and go into the slot on success, so the slot's holder can
 * stop and join it. Failures after the launch share one clean-up path.
 */
#include "editor_window_capture/recorder.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <unistd.h>

#include "common/utf8.h"
#include "recording/neighbour_state.h"

namespace fw::editor_window_capture {
namespace {

using Failure = std::unexpected<std::string>;

// An old file is deleted before the encoder starts, so a start that fails later does not bring it
// back.
std::expected<void, std::string> prepare_output(const std::filesystem::path& path, bool overwrite) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {  // follows links; a failed query counts as no entry
    if (!overwrite)
      return Failure(fmt::format("outputPath already exists (pass overwrite=true to replace it): {}", path.string()));
    // Removes the name itself: for a symbolic link the link goes and its target stays.
    if (::unlink(path.c_str()) != 0)
      return Failure(fmt::format("could not replace existing output {}: {}", path.string(), std::strerror(errno)));
  }
  const auto parent = path.parent_path();
  if (parent.empty()) return Failure(std::string("outputPath has no parent directory"));
  // A folder that is already there leaves `ec` clear although the call answers false, so `ec`
  // alone decides.
  std::filesystem::create_directories(parent, ec);
  if (ec) return Failure(fmt::format("could not create {}: {}", parent.string(), ec.message()));
  return {};
}

}  // namespace

std::expected<EditorWindowRecordingStatus, std::string> run_recorder(const RecorderRequest& request,
                                                                     const RecorderParts& parts) {
  RecordingState& state = *parts.state;
  if (state.finalizing.load()) return Failure(std::string("the previous editor-window recording is still finalizing"));
  // Tests and claims in one atomic step, so one of two simultaneous starts gets through. The guard
  // below is built after the claim; a refused start must not clear the other's flag.
  if (state.starting.exchange(true)) return Failure(std::string("an editor-window recording is already starting"));
  struct ClearStarting {
    std::atomic<bool>& flag;
    ~ClearStarting() { flag.store(false); }
  } clear_starting{state.starting};  // after the slot is filled, so the recording is never unowned
  {
    // Held just for this look: during the long wait below the start flag, not the lock, keeps a
    // second start out.
    std::lock_guard lock(state.mutex);
    if (state.slot) return Failure(std::string("an editor-window recording is already active"));
  }
  if (auto ready = prepare_output(request.output_path, request.overwrite); !ready) return Failure(ready.error());

  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto counters = std::make_shared<RecordingCounters>();
  auto reply = std::make_shared<OneShot<StartReply>>();
  EncoderThread encoder = EncoderThread::start(EncoderInputs{reply, request.output_path, stop, counters, request.window,
                                                             request.width, request.height, request.fps, parts.source,
                                                             parts.clock, parts.writer,
                                                             std::chrono::milliseconds(2500), parts.sampler});
  // The flag must be set before the join, or the join would wait on a recording nobody stops; the
  // file goes last, once the thread that writes it has ended.
  const auto clean_up = [&](std::string text) -> std::expected<EditorWindowRecordingStatus, std::string> {
    stop->store(true);
    (void)encoder.join();
    std::error_code ignored;
    std::filesystem::remove(request.output_path, ignored);
    return Failure(std::move(text));
  };
  std::optional<StartReply> answer;
  switch (reply->wait_for(parts.first_frame_limit, answer)) {
    case OneShot<StartReply>::Outcome::timed_out:
      return clean_up("timed out waiting for the first composited editor frame: timed out waiting on channel");
    case OneShot<StartReply>::Outcome::closed:
      return clean_up(
          "timed out waiting for the first composited editor frame: channel is empty and sending half is closed");
    case OneShot<StartReply>::Outcome::replied:
      break;
  }
  if (!*answer) return clean_up(answer->error());
  const Instant started_at = **answer;

  const std::uint64_t since_start = elapsed_ms(started_at, parts.clock->now());
  const std::uint64_t wall = parts.unix_ms ? parts.unix_ms() : recording::now_unix_ms();
  // Dates the start back to the first frame: wall clock 10000 ms with 40 ms elapsed gives 9960. A
  // wall clock behind the elapsed time gives 0 instead of wrapping around.
  const std::uint64_t started_unix = wall > since_start ? wall - since_start : 0;

  EditorWindowRecordingStatus status;
  status.recording = true;
  status.phase = "recording";
  status.editor_window = request.label;
  status.output_path = utf8::lossy(request.output_path.native());
  status.width = request.width;
  status.height = request.height;
  status.fps = request.fps;
  status.elapsed_ms = since_start;
  status.started_at_unix_ms = started_unix;
  status.encoded_frames = 1;
  status.totals.native_complete_frames = counters->native_complete_frames.load();
  status.totals.native_idle_frames = counters->native_idle_frames.load();
  status.totals.cadence_held_frames = counters->cadence_held_frames.load();

  std::lock_guard lock(state.mutex);
  // The slot takes over the thread handle here, together with the stop flag that the thread
  // watches.
  state.slot.emplace(ActiveEditorRecording{request.label, request.output_path, started_at, stop, counters,
                                           std::move(encoder), started_unix, request.width, request.height,
                                           request.fps});
  return status;
}

}  // namespace fw::editor_window_capture
