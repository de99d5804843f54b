#include "recording/recording_stop.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "common/console_lines.h"
#include "common/heap_release.h"

#include "audio/wav_recorder.h"
#include "recording/bundle_documents.h"
#include "recording/camera_sessions.h"
#include "recording/neighbour_state.h"
#include "recording/recording_metadata.h"
#include "recording/session_state.h"
#include "recording/stop_audio_alignment.h"
#include "recording/take_media.h"

namespace fw::recording {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;


struct WriterTexts {
  const char* waiting;
  const char* completed;
  const char* panicked;
  const char* timed_out;
};

// Waits for one WAV writer; answers whether it ended (so that its file is complete).
bool wait_for_writer(BoundedThread& writer, const WriterTexts& texts) {
  if (!writer) return true;
  say(texts.waiting);
  switch (writer.wait_for(seconds(5))) {
    case ThreadEnd::completed:
      say(texts.completed);
      return true;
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

std::string optional_i64(const std::optional<std::int64_t>& v) {
  return v ? fmt::format("Some({})", *v) : std::string("None");
}

}  // namespace

bool mic_lag_needs_warning(std::int64_t lag_ms) { return lag_ms >= kMicLagWarningMs || lag_ms <= -kMicLagWarningMs; }

std::int64_t pts_lag_ms(std::optional<std::int64_t> a, std::int64_t b) {
  if (!a) return 0;
  return (*a - b) / 1'000'000;
}

namespace {

std::expected<std::string, std::string> finalize_take(std::optional<std::uint64_t> expected_started_at,
                                                      const EmitToAll& emit) {
  auto slot = session_slot();
  if (expected_started_at) {
    const bool owned = slot->with([&](std::optional<ActiveRecording>& take) {
      return take && static_cast<std::uint64_t>(std::max<std::int64_t>(take->started_at_unix_ms, 0)) == *expected_started_at;
    });
    if (!owned) return std::unexpected(std::string("Recording ownership changed; leaving the current take untouched"));
  }
  auto ticket = take_recording_for_stop(*slot, recording_lock());
  clear_tray_recording_status();
  if (!ticket) return std::unexpected(std::move(ticket.error()));
  ActiveRecording& take = ticket->take;
  const LockToken lock = ticket->lock;
  std::shared_ptr<TakeMedia> media = take.media ? take.media : std::make_shared<TakeMedia>();
  const auto error_exit = [&](std::string error) -> std::unexpected<std::string> {
    // Threads not waited for are detached when `media` goes.
    recording_lock().release(lock);
    return std::unexpected(std::move(error));
  };

  // Duration and timing cells.
  const MonotonicInstant now = MonotonicInstant::now();
  const std::uint64_t elapsed = elapsed_ms(take.started_at, now);
  say(fmt::format("🛑 Recording stopped. Duration: {:.3f}s, Cursor positions: {}\n",
                  static_cast<double>(now.total_ns() - take.started_at.total_ns()) / 1e9, take.cursor_positions.size()));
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
  if (take.telemetry_only) {
    const std::uint64_t fps = take.fps == 0 ? 1 : take.fps;
    duration_ms = std::max<std::uint64_t>(duration_ms, (1000 + fps - 1) / fps);
  }
  const std::uint64_t stop_ms = stream_clock ? clock_ms_now(*stream_clock) : duration_ms;
  if (media->encoder_progress) {
    std::lock_guard guard(media->encoder_progress->mutex);
    media->encoder_progress->stop_ms = stop_ms;
  }
  {
    std::lock_guard guard(take.video_timing->mutex);
    take.video_timing->timing.stopped_ms = stop_ms;
  }

  if (!take.telemetry_only) {
    for (auto& camera : media->cameras) {
      say(fmt::format("🛑 Stopping camera-{} capture for {}...\n", camera.file_index, camera.device_id));
      camera_capture_hide_preview(camera.handle);
      camera_capture_stop_recording(camera.handle);
      camera_capture_stop_session(camera.handle);
      take.finished_cameras.push_back(snapshot_camera_recording(camera, static_cast<std::int64_t>(duration_ms)));
      say(fmt::format("✅ Camera-{} capture stopped for {}\n", camera.file_index, camera.device_id));
      camera_capture_destroy(camera.handle);
    }
    media->cameras.clear();
    say("🛑 Closed camera preview windows\n");
    if (auto entries = degraded_camera_entries(take.finished_cameras); entries && emit) {
      if (auto payload = json::parse_ordered(*entries)) (void)emit("camera-recording-degraded", *payload);
    }
    if (media->mic_session) {
      say("🛑 Stopping microphone capture...\n");
      mic_capture_stop(media->mic_session->handle());
      media->mic_session.reset();
      say("✅ Microphone capture stopped\n");
    }
    if (media->stream_output) {
      say("🛑 Stopping audio stream and handler to signal encoder...\n");
      if (media->system_audio) media->system_audio->stop();
      media->system_audio.reset();
      media->stream_output.reset();
      say("✅ Audio stream and handler dropped, encoder should finish soon...\n");
    }
    if (media->video_stream) {
      say("🛑 Stopping video SCStream...\n");
      if (auto failed = media->video_stream->stop()) warn(fmt::format("⚠️ video stream stop_capture failed: {}\n", *failed));
      media->video_stream.reset();
      say("✅ Video stream dropped, encoder should finalize\n");
    }
  }

  // Extra captures: stop flags first, then each thread with its own limit.
  for (auto& extra : media->extra_captures) extra.stop->store(true);
  say("📡 Signaled frame collection task to stop (recording state taken)\n");
  for (std::size_t i = 0; i < media->extra_captures.size(); ++i) {
    auto& extra = media->extra_captures[i];
    const auto wait = [&](BoundedThread& thread, const char* waiting, const char* what) {
      if (!thread) return;
      say(fmt::format("{}{}\n", waiting, extra.name));
      if (thread.wait_for(seconds(10)) == ThreadEnd::timed_out)
        warn(fmt::format("⚠️ Extra {} thread timed out after 10s, leaving its file as it is: {}\n", what, extra.name));
    };
    wait(extra.capture_thread, "⏳ Waiting for extra capture thread: ", "capture");
    wait(extra.encoder_thread, "⏳ Waiting for extra encoder thread: ", "encoder");
    if (i < take.extra_captures.size()) {
      std::optional<std::uint64_t> first;
      {
        std::lock_guard guard(extra.first_frame->mutex);
        first = extra.first_frame->ms;
      }
      std::lock_guard guard(take.extra_captures[i].first_frame_ms->mutex);
      take.extra_captures[i].first_frame_ms->ms = first;
    }
    say(fmt::format("✅ Extra capture stopped: {}\n", extra.name));
  }

  // Video encoder.
  if (!media->video_encoder) {
    if (!take.telemetry_only) warn("⚠️ No video encoder handle found\n");
  } else {
    say("⏳ Waiting for video encoder thread to complete...\n");
    switch (media->video_encoder.wait_for(seconds(10))) {
      case ThreadEnd::completed:
        say("✅ Video encoder thread completed successfully\n");
        break;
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
  std::uint64_t first_video_frame_ms = 0, last_video_frame_ms = duration_ms;
  if (!take.telemetry_only) {
    std::optional<std::uint64_t> first, last;
    if (media->encoder_progress) {
      std::lock_guard guard(media->encoder_progress->mutex);
      first = media->encoder_progress->first_frame_ms;
      last = media->encoder_progress->last_frame_ms;
    }
    first_video_frame_ms = first.value_or(0);
    last_video_frame_ms = std::max(last.value_or(stop_ms), first_video_frame_ms);
    std::lock_guard guard(take.video_timing->mutex);
    take.video_timing->timing.first_video_frame_ms = first;
    take.video_timing->timing.last_video_frame_ms = last_video_frame_ms;
  }
  say("⏱️  Timing metadata:\n");
  say(fmt::format("   Video: {}ms to {}ms (duration: {}ms)\n", first_video_frame_ms, last_video_frame_ms,
                  last_video_frame_ms - first_video_frame_ms));
  say(fmt::format("   Audio: {}ms to {}ms (duration: {}ms)\n", first_audio_chunk_ms, last_audio_chunk_ms,
                  static_cast<std::int64_t>(last_audio_chunk_ms) - static_cast<std::int64_t>(first_audio_chunk_ms)));

  // Folders.
  const fs::path output(take.output_path);
  if (!output.has_parent_path()) return error_exit("Invalid output path");
  const fs::path recording_dir = output.parent_path();
  if (!recording_dir.has_parent_path()) return error_exit("Invalid project path");
  const fs::path bundle_dir = recording_dir.parent_path();

  const bool system_ended = wait_for_writer(
      media->system_audio_writer,
      {"⏳ Waiting for system audio encoder thread to complete...\n", "✅ System audio encoder thread completed\n",
       "⚠️ System audio encoder thread panicked\n", "⚠️ System audio encoder thread timed out after 5s, continuing...\n"});
  const bool mic_ended = wait_for_writer(
      media->mic_audio_writer,
      {"⏳ Waiting for mic audio encoder thread to complete...\n", "✅ Mic audio encoder thread completed\n",
       "⚠️ Mic audio encoder thread panicked\n", "⚠️ Mic audio encoder thread timed out after 5s, continuing...\n"});

  if (!take.telemetry_only) {
    if (!first_video_pts) {
      return error_exit(fmt::format(
          "ScreenCaptureKit produced no video samples for '{}'; the display may be asleep or unavailable",
          take.output_path));
    }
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

  // Documents.
  if (auto done = write_cursor_data(recording_dir, take.cursor_positions); !done) return error_exit(done.error());
  if (!take.handoff_spans.empty()) {
    if (auto done = write_human_input_provenance(recording_dir, take.handoff_positions, take.handoff_spans); !done)
      return error_exit(done.error());
  }
  if (!take.key_events.empty()) {
    if (auto done = write_key_data(recording_dir, take.key_events); !done) return error_exit(done.error());
    say(fmt::format("⌨️  Saved {} key events\n", take.key_events.size()));
  }
  std::error_code ec;
  const auto size = fs::file_size(output, ec);
  const std::uint64_t video_bytes = ec ? 0 : size;
  SettledTake settled;
  settled.duration_ms = duration_ms;
  settled.first_video_frame_ms = first_video_frame_ms;
  settled.last_video_frame_ms = last_video_frame_ms;
  settled.first_audio_chunk_ms = first_audio_chunk_ms;
  settled.last_audio_chunk_ms = last_audio_chunk_ms;
  settled.video_first_pts_ns = first_video_pts;
  settled.cameras = take.finished_cameras;
  const auto metadata =
      build_recording_metadata(take, settled, recording_dir, static_cast<std::int64_t>(now_unix_ms()));
  if (auto done = write_recording_metadata(recording_dir, metadata); !done) return error_exit(done.error());
  if (auto done = write_project_meta(bundle_dir); !done) return error_exit(done.error());

  say("✅ Recording finalized!\n");
  say(fmt::format("💾 Video size: {:.2f} MB\n", static_cast<double>(video_bytes) / 1024.0 / 1024.0));
  say(fmt::format("📁 Output: {}\n", take.output_path));
  recording_lock().release(lock);
  say("🔓 Recording lock released\n");
  return take.output_path;
}

}  // namespace

std::expected<std::string, std::string> finalize_recording(std::optional<std::uint64_t> expected_started_at,
                                                           const EmitToAll& emit) {
  auto stopped = finalize_take(expected_started_at, emit);
  // The take, its media and their buffers are gone now: the freed pages go back to the system.
  release_free_heap();
  return stopped;
}

}  // namespace fw::recording
