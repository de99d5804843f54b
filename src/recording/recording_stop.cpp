/*
 * Ends the running take and turns what it gathered into files on disk. The take is moved out of
 * the shared slot, its timing cells are read, its producers are stopped, its writer threads are
 * awaited with limits, the audio is aligned to the video and the documents are written. That order
 * matters: the cells go away with the streams, and the writers are awaited once their sources have
 * been stopped. The take's recording lock stays held until the files are written or the stop gives
 * up. Expected failures travel back as text, and standard exceptions are turned into the same form
 * at the outer call.
 */
#include "recording/recording_stop.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "common/console_lines.h"
#include "common/fault_injection.h"
#include "common/heap_release.h"

#include "audio/wav_recorder.h"
#include "recording/bundle_documents.h"
#include "recording/camera_sessions.h"
#include "recording/neighbour_state.h"
#include "recording/recording_metadata.h"
#include "recording/session_state.h"
#include "recording/stop_audio_alignment.h"
#include "recording/take_media.h"
#include "shell/tray_inputs.h"

namespace fw::recording {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;


// The log lines for one writer, so that the system audio and the microphone share one wait
// routine.
struct WriterTexts {
  const char* waiting;
  const char* completed;
  const char* panicked;
  const char* timed_out;
};

// Waits for one WAV writer; answers whether it ended (so that its file is complete).
bool wait_for_writer(BoundedThread& writer, const WriterTexts& texts) {
  // A take without this writer has nothing to wait for, so it counts as ended.
  if (!writer) return true;
  say(texts.waiting);
  switch (writer.wait_for(seconds(5))) {
    case ThreadEnd::completed:
      say(texts.completed);
      return true;
    // A panicked writer still counts as ended: the thread is over and no longer touches its file.
    // Only a timeout answers false, because then the file may still be growing.
    case ThreadEnd::panicked:
      warn(texts.panicked);
      return true;
    case ThreadEnd::timed_out:
      warn(texts.timed_out);
      return false;
    case ThreadEnd::none:
      return true;
  }
  return true;
}

std::uint64_t cell_or_zero(const std::optional<std::uint64_t>& v) { return v.value_or(0); }

// Used for log text only: 5 gives "Some(5)" and a missing value gives "None".
std::string optional_i64(const std::optional<std::int64_t>& v) {
  return v ? fmt::format("Some({})", *v) : std::string("None");
}

}  // namespace

// The limit itself already warns, in both directions, whether the microphone started late or
// early.
bool mic_lag_needs_warning(std::int64_t lag_ms) { return lag_ms >= kMicLagWarningMs || lag_ms <= -kMicLagWarningMs; }

// Takes nanoseconds and answers how many milliseconds `a` lies after `b`, negative when it lies
// before. Division truncates toward zero, so 2,500,000 ns gives 2 and -2,500,000 ns gives -2. A
// missing `a` gives 0, which treats the sound as starting together with the video.
std::int64_t pts_lag_ms(std::optional<std::int64_t> a, std::int64_t b) {
  if (!a) return 0;
  return (*a - b) / 1'000'000;
}

namespace {

// Frees the take's lock on every exit of the stop, exceptions included, unless it was freed already.
class LockRelease {
 public:
  explicit LockRelease(LockToken token) : token_(token) {}
  ~LockRelease() { release(); }
  // A copy would carry the same token and release it a second time.
  LockRelease(const LockRelease&) = delete;
  LockRelease& operator=(const LockRelease&) = delete;
  // May be called early and more than once; the flag turns later calls, including the
  // destructor's, into no-ops.
  void release() {
    if (!released_) recording_lock().release(token_);
    released_ = true;
  }

 private:
  LockToken token_;
  bool released_ = false;
};

// Why a screen take's video is not a finished recording, or none. `encoder_end` is how the wait for
// the encoder thread ended.
std::optional<std::string> video_failure(TakeMedia& media, ThreadEnd encoder_end) {
  {
    // This guard ends with its block, before the encoder's mutex is taken, so the two are not held
    // together. A stream failure is checked first and hides any later effect it had on the
    // encoder.
    std::lock_guard guard(media.stream_failure->mutex);
    if (media.stream_failure->cause) return media.stream_failure->cause;
  }
  // Tested before the progress cell is read: a writer that is still running could change that cell
  // after it was judged.
  if (encoder_end == ThreadEnd::timed_out) return std::string("the video writer did not finish within 10 s");
  if (!media.encoder_progress) return std::string("the take has no video writer");
  std::lock_guard guard(media.encoder_progress->mutex);
  // The text is copied into the result while the guard is still alive.
  if (media.encoder_progress->error) return media.encoder_progress->error;
  if (!media.encoder_progress->finalized) return std::string("the video was not finalized");
  return std::nullopt;
}

std::expected<std::string, std::string> finalize_steps(std::optional<std::uint64_t> expected_started_at,
                                                       const EmitToAll& emit) {
  FinishingStop finishing;
  auto slot = session_slot();
  auto ticket = take_recording_for_stop(*slot, recording_lock(), expected_started_at);
  // This one error returns with the tray entry untouched. Any other refusal clears the entry first
  // and then returns its error.
  if (!ticket && ticket.error() == kOwnershipChangedText) return std::unexpected(std::move(ticket.error()));
  clear_tray_recording_status();
  if (!ticket) return std::unexpected(std::move(ticket.error()));
  // The take is out of the slot: a hand-off step waiting for the user ends with it.
  if (HANDOFF_ACTIVE.load()) cancel_handoff_for_stop();
  // Refers into the ticket, which therefore has to live until the end of the function.
  ActiveRecording& take = ticket->take;
  // Declared before `media`, so the take's streams and threads are let go before the lock.
  LockRelease lock(ticket->lock);
  // A take without media gets an empty set, so the steps below can test single members without
  // checking the pointer each time.
  std::shared_ptr<TakeMedia> media = take.media ? std::move(take.media) : std::make_shared<TakeMedia>();
  // The early returns from here on go through this helper, which frees the lock before handing the
  // error back. An exception skips it and relies on the guard's destructor.
  const auto error_exit = [&](std::string error) -> std::unexpected<std::string> {
    // Threads not waited for are detached when `media` goes.
    lock.release();
    return std::unexpected(std::move(error));
  };
  fault::point("stop:take");

  // Duration and timing cells.
  const MonotonicInstant now = MonotonicInstant::now();
  const std::uint64_t elapsed = elapsed_ms(take.started_at, now);
  say(fmt::format("🛑 Recording stopped. Duration: {:.3f}s, Cursor positions: {}\n",
                  static_cast<double>(now.total_ns() - take.started_at.total_ns()) / 1e9, take.cursor_positions.size()));
  // These values are copied out now because the stream output and the microphone session that lead
  // to them are dropped further down. They stay empty when the source was absent or delivered
  // nothing.
  std::optional<std::uint64_t> first_audio_chunk, last_audio_chunk;
  std::optional<std::int64_t> first_video_pts, first_audio_pts, first_mic_pts;
  std::optional<RecordingClock> stream_clock;
  if (media->stream_output) {
    auto& out = *media->stream_output;
    first_audio_chunk = out.first_audio_chunk_ms->get();
    last_audio_chunk = out.last_audio_chunk_ms->get();
    first_video_pts = out.first_video_pts_ns->get();
    first_audio_pts = out.first_audio_pts_ns->get();
    stream_clock = out.clock->get();
  }
  if (media->mic_session) {
    auto cell = media->mic_session->first_sample_cell();
    std::lock_guard guard(cell->mutex);
    if (cell->pts_ns) first_mic_pts = static_cast<std::int64_t>(*cell->pts_ns);
  }
  std::uint64_t duration_ms = elapsed;
  // A telemetry take lasts at least one frame, rounded up to whole milliseconds: 60 fps gives
  // (1000 + 59) / 60 = 17 ms. A rate of 0 is read as 1, which avoids a division by zero and gives
  // 1000 ms.
  if (take.telemetry_only) {
    const std::uint64_t fps = take.fps == 0 ? 1 : take.fps;
    duration_ms = std::max<std::uint64_t>(duration_ms, (1000 + fps - 1) / fps);
  }
  // The stream's own clock is preferred, since this value later stands in for a missing last frame
  // time. Without a stream clock the measured duration is used.
  const std::uint64_t stop_ms = stream_clock ? clock_ms_now(*stream_clock) : duration_ms;
  // Stored before any stream is stopped, so the value is already in place when the encoder runs
  // out of input.
  if (media->encoder_progress) {
    std::lock_guard guard(media->encoder_progress->mutex);
    media->encoder_progress->stop_ms = stop_ms;
  }
  {
    std::lock_guard guard(take.video_timing->mutex);
    take.video_timing->timing.stopped_ms = stop_ms;
  }

  // A telemetry take skips this whole block, so its cameras, microphone and streams are neither
  // stopped nor logged here.
  if (!take.telemetry_only) {
    for (auto& camera : media->cameras) {
      say(fmt::format("🛑 Stopping camera-{} capture for {}...\n", camera.file_index, camera.device_id));
      camera_capture_hide_preview(camera.handle);
      camera_capture_stop_recording(camera.handle);
      camera_capture_stop_session(camera.handle);
      // The snapshot reads from the camera session, so it has to come after recording has stopped
      // and before the handle is destroyed below.
      take.finished_cameras.push_back(snapshot_camera_recording(camera, static_cast<std::int64_t>(duration_ms)));
      say(fmt::format("✅ Camera-{} capture stopped for {}\n", camera.file_index, camera.device_id));
      camera_capture_destroy(camera.handle);
    }
    // The handles were destroyed in the loop; dropping the entries keeps later code from reaching
    // them.
    media->cameras.clear();
    close_camera_preview_windows();
    say("🛑 Closed camera preview windows\n");
    // Reporting is best effort: without a listener, or with text that does not parse, no event is
    // sent, and a failed send does not hold up the stop.
    if (auto entries = degraded_camera_entries(take.finished_cameras); entries && emit) {
      if (auto payload = json::parse_ordered(*entries)) (void)emit("camera-recording-degraded", *payload);
    }
    // Capture is stopped through the session's handle first, and only then is the session dropped.
    // Its first sample time was saved earlier.
    if (media->mic_session) {
      say("🛑 Stopping microphone capture...\n");
      mic_capture_stop(media->mic_session->handle());
      media->mic_session.reset();
      say("✅ Microphone capture stopped\n");
    }
    if (media->stream_output) {
      say("🛑 Stopping audio stream and handler to signal encoder...\n");
      // The system audio is stopped and dropped before the output object, so the stream is gone by
      // the time its handler is let go.
      if (media->system_audio) media->system_audio->stop();
      media->system_audio.reset();
      media->stream_output.reset();
      say("✅ Audio stream and handler dropped, encoder should finish soon...\n");
    }
    if (media->video_stream) {
      say("🛑 Stopping video SCStream...\n");
      // A failed stop is only logged. The stream is dropped either way, and whether the video is
      // usable is decided later from the recorded failure and the encoder's progress.
      if (auto failed = media->video_stream->stop()) warn(fmt::format("⚠️ video stream stop_capture failed: {}\n", *failed));
      media->video_stream.reset();
      say("✅ Video stream dropped, encoder should finalize\n");
    }
  }

  fault::point("stop:streams");

  // Extra captures: stop flags first, then each thread with its own limit.
  for (auto& extra : media->extra_captures) extra.stop->store(true);
  say("📡 Signaled frame collection task to stop (recording state taken)\n");
  // All flags are set by now, so later captures wind down while earlier ones are awaited. One
  // stuck capture can cost 20 s: 10 s for its capture thread and 10 s for its encoder thread.
  for (std::size_t i = 0; i < media->extra_captures.size(); ++i) {
    auto& extra = media->extra_captures[i];
    // Answers whether the thread ended within its limit.
    const auto wait = [&](BoundedThread& thread, const char* waiting, const char* what) {
      if (!thread) return true;
      say(fmt::format("{}{}\n", waiting, extra.name));
      if (thread.wait_for(seconds(10)) != ThreadEnd::timed_out) return true;
      warn(fmt::format("⚠️ Extra {} thread timed out after 10s, leaving its file as it is: {}\n", what, extra.name));
      return false;
    };
    (void)wait(extra.capture_thread, "⏳ Waiting for extra capture thread: ", "capture");
    // Only the encoder's end counts toward failure, because it writes the file; a capture thread
    // that times out is just logged.
    const bool encoder_ended = wait(extra.encoder_thread, "⏳ Waiting for extra encoder thread: ", "encoder");
    std::optional<std::uint64_t> first;
    std::optional<std::string> failure;
    {
      // The lock is needed even after the wait, since an encoder that timed out may still be
      // updating its progress. Causes are ranked: timeout, then reported error, then a file that
      // was not finalized.
      std::lock_guard guard(extra.progress->mutex);
      first = extra.progress->ms;
      if (!encoder_ended) failure = "its writer did not finish within 10 s";
      else if (extra.progress->error) failure = extra.progress->error;
      else if (!extra.progress->finalized) failure = "no frame was written";
    }
    // The two lists are matched by index, and the check covers a media list longer than the
    // take's. The first frame time and the failure mark have to be set before the metadata is
    // built from the take.
    if (i < take.extra_captures.size()) {
      {
        std::lock_guard guard(take.extra_captures[i].first_frame_ms->mutex);
        take.extra_captures[i].first_frame_ms->ms = first;
      }
      take.extra_captures[i].failed = failure.has_value();
    }
    if (failure)
      warn(fmt::format("⚠️ Extra recording {} failed ({}); it is left out of the metadata\n", extra.name, *failure));
    say(fmt::format("✅ Extra capture stopped: {}\n", extra.name));
  }

  // Nothing grabs the screen any more: Framewell's windows set aside for the take come back.
  media->windows_put_back.run();

  // Video encoder.
  ThreadEnd encoder_end = ThreadEnd::none;
  // Without an encoder the end stays `none`, which is not a failure in itself; `video_failure`
  // then judges a screen take by its progress cell.
  if (!media->video_encoder) {
    if (!take.telemetry_only) warn("⚠️ No video encoder handle found\n");
  } else {
    say("⏳ Waiting for video encoder thread to complete...\n");
    encoder_end = media->video_encoder.wait_for(seconds(10));
    switch (encoder_end) {
      case ThreadEnd::completed:
        say("✅ Video encoder thread completed successfully\n");
        break;
      // A panic does not end the stop here. The remaining steps still run, and the progress cell
      // decides whether the video counts as finished.
      case ThreadEnd::panicked:
        warn("⚠️ Video encoder thread panicked\n");
        break;
      case ThreadEnd::timed_out:
        warn("⚠️ Video encoder thread timed out after 10s — proceeding with available footage\n");
        break;
      case ThreadEnd::none:
        break;
    }
  }

  // Timing.
  const std::uint64_t first_audio_chunk_ms = cell_or_zero(first_audio_chunk);
  const std::uint64_t last_audio_chunk_ms = cell_or_zero(last_audio_chunk);
  // A telemetry take has no frames to measure, so its video range is the whole duration starting
  // at 0.
  std::uint64_t first_video_frame_ms = 0, last_video_frame_ms = duration_ms;
  if (!take.telemetry_only) {
    std::optional<std::uint64_t> first, last;
    if (media->encoder_progress) {
      std::lock_guard guard(media->encoder_progress->mutex);
      first = media->encoder_progress->first_frame_ms;
      last = media->encoder_progress->last_frame_ms;
    }
    first_video_frame_ms = first.value_or(0);
    // Without a last frame the stop time is used, and the result is kept from falling before the
    // first frame. With first 120 and last 100 it becomes 120, so the unsigned difference logged
    // below is 0 instead of wrapping.
    last_video_frame_ms = std::max(last.value_or(stop_ms), first_video_frame_ms);
    std::lock_guard guard(take.video_timing->mutex);
    // Stored as an optional, so "no frame" stays distinct from a first frame at 0 ms.
    take.video_timing->timing.first_video_frame_ms = first;
    take.video_timing->timing.last_video_frame_ms = last_video_frame_ms;
  }
  say("⏱️  Timing metadata:\n");
  say(fmt::format("   Video: {}ms to {}ms (duration: {}ms)\n", first_video_frame_ms, last_video_frame_ms,
                  last_video_frame_ms - first_video_frame_ms));
  // Signed on purpose: a first chunk at 500 ms with no last chunk prints -500 instead of a huge
  // unsigned number.
  say(fmt::format("   Audio: {}ms to {}ms (duration: {}ms)\n", first_audio_chunk_ms, last_audio_chunk_ms,
                  static_cast<std::int64_t>(last_audio_chunk_ms) - static_cast<std::int64_t>(first_audio_chunk_ms)));
  fault::stall("stop:stall", std::chrono::seconds(4));

  // Folders.
  const fs::path output(take.output_path);
  // The output has to lie two folders deep, since the documents go into its folder and the project
  // document into the folder above.
  if (!output.has_parent_path()) return error_exit("Invalid output path");
  const fs::path recording_dir = output.parent_path();
  if (!recording_dir.has_parent_path()) return error_exit("Invalid project path");
  const fs::path bundle_dir = recording_dir.parent_path();

  // The answer is passed to the alignment, which has to know whether the raw file is complete.
  const bool system_ended = wait_for_writer(
      media->system_audio_writer,
      {"⏳ Waiting for system audio encoder thread to complete...\n", "✅ System audio encoder thread completed\n",
       "⚠️ System audio encoder thread panicked\n", "⚠️ System audio encoder thread timed out after 5s, continuing...\n"});
  const bool mic_ended = wait_for_writer(
      media->mic_audio_writer,
      {"⏳ Waiting for mic audio encoder thread to complete...\n", "✅ Mic audio encoder thread completed\n",
       "⚠️ Mic audio encoder thread panicked\n", "⚠️ Mic audio encoder thread timed out after 5s, continuing...\n"});

  if (!take.telemetry_only) {
    // Audio is placed relative to the first video sample, so without one there is nothing to align
    // to. The stop ends here, before any document is written.
    if (!first_video_pts) {
      return error_exit(fmt::format(
          "ScreenCaptureKit produced no video samples for '{}'; the display may be asleep or unavailable",
          take.output_path));
    }
    // The lag shifts the sound's start on the take's timeline. Video at 1,000,000,000 ns and audio
    // at 1,040,000,000 ns give 40 ms; with the first frame at 120 ms, the audio starts at 160 ms.
    const std::int64_t lag_ms = pts_lag_ms(first_audio_pts, *first_video_pts);
    const std::int64_t mic_lag_ms = pts_lag_ms(first_mic_pts, *first_video_pts);
    // Both kinds are aligned at once; their lines are printed in the step's order afterwards.
    const auto aligned = align_stop_audio(
        {{recording_dir / audio::kSystemRawAudioFile, recording_dir / "audio.wav", first_audio_pts.has_value(),
          system_ended, static_cast<std::int64_t>(first_video_frame_ms) + lag_ms, "⚠️ Failed to align system audio: "},
         {recording_dir / audio::kMicRawAudioFile, recording_dir / "audio-mic.wav", true, mic_ended,
          static_cast<std::int64_t>(first_video_frame_ms) + mic_lag_ms, "⚠️ Failed to align mic audio: "}},
        first_video_frame_ms, last_video_frame_ms);
    say(fmt::format("🔗 AV sync (PTS): first_video_pts={}ns first_audio_pts={}ns lag={}ms\n", *first_video_pts,
                    optional_i64(first_audio_pts), lag_ms));
    print_stop_audio_lines(aligned[0]);
    if (mic_lag_needs_warning(mic_lag_ms))
      warn(fmt::format("⚠️  Mic capture-time offset: {} ms vs video. Padding/skipping audio to keep in sync.\n",
                       mic_lag_ms));
    say(fmt::format("🔗 Mic sync (PTS): first_video_pts={}ns first_mic_pts={}ns lag={}ms\n", *first_video_pts,
                    optional_i64(first_mic_pts), mic_lag_ms));
    print_stop_audio_lines(aligned[1]);
  }

  // A take whose video failed still gets the documents it can have; it answers the failure, and
  // without "metadata.json" its bundle opens as a recording folder without metadata.
  std::optional<std::string> failed;
  // Can only be judged now, after the wait for the encoder, because it needs both how that wait
  // ended and whether the file was finalized.
  if (!take.telemetry_only) failed = video_failure(*media, encoder_end);
  // Answers an error only while the video is good. Once the video has failed, a document error is
  // logged and swallowed, so the caller gets the video's failure and the other documents are still
  // tried.
  const auto document = [&](std::expected<void, std::string> done) -> std::optional<std::string> {
    if (done) return std::nullopt;
    if (!failed) return done.error();
    warn(fmt::format("⚠️ {}\n", done.error()));
    return std::nullopt;
  };

  // Documents.
  if (auto error = document(write_cursor_data(recording_dir, std::move(take.cursor_positions))))
    return error_exit(*error);
  if (!take.handoff_spans.empty()) {
    if (auto error = document(write_human_input_provenance(recording_dir, take.handoff_positions, take.handoff_spans)))
      return error_exit(*error);
  }
  if (!take.key_events.empty()) {
    auto done = write_key_data(recording_dir, take.key_events);
    // Logged before the result is moved into `document` on the next line.
    if (done) say(fmt::format("⌨️  Saved {} key events\n", take.key_events.size()));
    if (auto error = document(std::move(done))) return error_exit(*error);
  }
  fault::point("stop:documents");
  // The project document is still written, but the recording metadata is deliberately left out on
  // this path.
  if (failed) {
    (void)document(write_project_meta(bundle_dir));
    warn(fmt::format("❌ Recording failed: {}\n", *failed));
    return error_exit("Recording failed: " + *failed);
  }
  std::error_code ec;
  // The error code overload does not throw on a missing file. The size feeds only the log line, so
  // 0 is good enough on failure.
  const auto size = fs::file_size(output, ec);
  const std::uint64_t video_bytes = ec ? 0 : size;
  SettledTake settled;
  settled.duration_ms = duration_ms;
  settled.first_video_frame_ms = first_video_frame_ms;
  settled.last_video_frame_ms = last_video_frame_ms;
  settled.first_audio_chunk_ms = first_audio_chunk_ms;
  settled.last_audio_chunk_ms = last_audio_chunk_ms;
  settled.video_first_pts_ns = first_video_pts;
  // Copied rather than moved, because the take itself is also handed to the metadata builder.
  settled.cameras = take.finished_cameras;
  const auto metadata =
      build_recording_metadata(take, settled, recording_dir, static_cast<std::int64_t>(now_unix_ms()));
  // A failure in either document ends the stop with an error, even though the video file itself is
  // complete.
  if (auto done = write_recording_metadata(recording_dir, metadata); !done) return error_exit(done.error());
  if (auto done = write_project_meta(bundle_dir); !done) return error_exit(done.error());

  say("✅ Recording finalized!\n");
  say(fmt::format("💾 Video size: {:.2f} MB\n", static_cast<double>(video_bytes) / 1024.0 / 1024.0));
  say(fmt::format("📁 Output: {}\n", take.output_path));
  // Freed by hand so that the log line after it is true; the guard's destructor then has nothing
  // left to do.
  lock.release();
  say("🔓 Recording lock released\n");
  return take.output_path;
}

}  // namespace

// Wraps the steps so that a standard exception reaches the caller as error text, and so that the
// cleanup below runs after success and failure alike.
std::expected<std::string, std::string> finalize_recording(std::optional<std::uint64_t> expected_started_at,
                                                           const EmitToAll& emit) {
  std::expected<std::string, std::string> stopped;
  try {
    // The steps live in their own function so that their locals, the take included, are destroyed
    // before the heap is trimmed below.
    stopped = finalize_steps(expected_started_at, emit);
  } catch (const std::exception& error) {
    // The stop's guards have let go of the take and freed the lock.
    warn(fmt::format("❌ Recording failed: {}\n", error.what()));
    stopped = std::unexpected(fmt::format("Recording failed: {}", error.what()));
  }
  // The take, its media and their buffers are gone now: the freed pages go back to the system.
  release_free_heap();
  // The tray's recording entry was cleared by the stop; show it.
  shell::request_tray_refresh();
  return stopped;
}

}  // namespace fw::recording
