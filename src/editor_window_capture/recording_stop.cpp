/*
 * Ends the running editor-window recording in two layers. The inner one claims the record from the
 * shared slot, stops and joins the encoder thread, and accepts the output only if it exists and
 * has bytes. The outer one hands that blocking work to the caller's spawner, waits for its result
 * up to a limit, restores the editor's presentation and merges both outcomes into one answer.
 */
#include "editor_window_capture/recording_stop.h"

#include <fmt/format.h>

#include <memory>
#include <system_error>

#include "common/utf8.h"

namespace fw::editor_window_capture {
namespace {

using Failure = std::unexpected<std::string>;
using Finalized = std::expected<EditorWindowRecordingStatus, std::string>;

// Takes the record out of the slot (steps under the lock), or the refusal.
std::expected<ActiveEditorRecording, std::string> take_record(RecordingState& state, std::string_view label) {
  // The label is compared before anything is moved, so a stop with the wrong label leaves the
  // recording in its slot and running.
  std::lock_guard lock(state.mutex);
  if (!state.slot) return Failure(std::string("no editor-window recording is active"));
  if (state.slot->label != label)
    return Failure(fmt::format("editor-window recording belongs to {}, not {}", state.slot->label, label));
  ActiveEditorRecording record = std::move(*state.slot);
  state.slot.reset();
  return record;
}

}  // namespace

Finalized finalize_recording(RecordingState& state, std::string_view label, const Clock& clock) {
  if (state.finalizing.exchange(true)) return Failure(std::string("the editor-window recording is already finalizing"));
  // Declared only after the exchange has succeeded: a refused second caller returns earlier and so
  // can't clear the flag the first one still holds.
  struct ClearFinalizing {
    std::atomic<bool>& flag;
    ~ClearFinalizing() { flag.store(false); }
  } clear{state.finalizing};
  auto record = take_record(state, label);
  if (!record) return Failure(record.error());
  // Read before the stop and the join, so the wait for the encoder thread doesn't count as
  // recording time.
  const std::uint64_t elapsed = elapsed_ms(record->started_at, clock.now());
  record->stop->store(true);
  auto summary = record->encoder.join();
  // The slot is already empty here, so a failure from this point on is final: another stop finds
  // no active recording.
  if (!summary) return Failure(summary.error());
  const std::string path = utf8::lossy(record->output_path.native());
  std::error_code ec;
  const auto size = std::filesystem::file_size(record->output_path, ec);
  if (ec) return Failure(fmt::format("editor recording finalized but output is unavailable ({}): {}", path, ec.message()));
  if (size == 0) return Failure(fmt::format("editor recording output is empty: {}", path));
  EditorWindowRecordingStatus status;
  status.recording = false;
  status.phase = "saved";
  status.editor_window = record->label;
  status.output_path = path;
  status.width = record->width;
  status.height = record->height;
  status.fps = record->fps;
  status.elapsed_ms = elapsed;
  status.started_at_unix_ms = record->started_at_unix_ms;
  status.encoded_frames = summary->encoded_frames;
  status.totals = summary->totals;
  return status;
}

std::expected<json::Value, std::string> stop_editor_window_recording(const StopParts& parts, const std::string& label) {
  auto done = std::make_shared<OneShot<Finalized>>();
  RecordingState* state = parts.state;
  const Clock* clock = parts.clock;
  // The task can outlive this call after a time-out, so it shares ownership of the reply and
  // copies the label; `state` and `clock` are raw pointers and must stay valid until it ends.
  parts.spawn_blocking([done, state, clock, label] {
    try {
      done->send(finalize_recording(*state, label, *clock));
    } catch (const std::exception& e) {
      done->send(Failure(fmt::format("editor capture finalizer task failed: {}", e.what())));
    }
    done->close();
  });
  std::optional<Finalized> finalized;
  switch (done->wait_for(parts.limit, finalized)) {
    case OneShot<Finalized>::Outcome::timed_out:
      return Failure(std::string("timed out finalizing the editor-window MP4 after 30 seconds"));
    case OneShot<Finalized>::Outcome::closed:
      finalized = Failure(std::string("editor capture finalizer task failed: the task ended without a result"));
      break;
    case OneShot<Finalized>::Outcome::replied:
      break;
  }
  // Reached after success and failure alike, but not after a time-out, which has already returned.
  const auto restored = parts.restore(label);
  if (*finalized) {
    if (!restored) return Failure("could not restore the background editor: " + restored.error());
    return status_json(**finalized);
  }
  if (!restored)
    return Failure(fmt::format("{}; additionally could not restore the background editor: {}", finalized->error(),
                               restored.error()));
  return Failure(finalized->error());
}

}  // namespace fw::editor_window_capture
