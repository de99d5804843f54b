/*
 * Turns the state of an editor recording into JSON and holds the one state the process shares.
 * `RecordingState::status` reports live counters while the slot is filled and otherwise derives a
 * phase from the starting and finalizing flags, whereas `status_json` writes out a finished
 * snapshot. Both take their frame totals from `put_totals`, so those keys stay the same in either
 * answer.
 */
#include "editor_window_capture/recording_state.h"

#include "common/utf8.h"
#include "recording/neighbour_state.h"

namespace fw::editor_window_capture {
namespace {

void put_totals(json::Value& out, const EncoderTotals& t) {
  out["recoveredFrames"] = t.recovered_frames;
  out["maxRecoveredRun"] = t.max_recovered_run;
  out["droppedFrames"] = t.dropped_frames;
  out["nativeCompleteFrames"] = t.native_complete_frames;
  out["nativeIdleFrames"] = t.native_idle_frames;
  out["cadenceHeldFrames"] = t.cadence_held_frames;
  out["nativeBlankFrames"] = t.native_blank_frames;
  out["nativeSuspendedFrames"] = t.native_suspended_frames;
  out["nativeStoppedFrames"] = t.native_stopped_frames;
  out["maxAcceptedFrameLatenessMicros"] = t.max_accepted_frame_lateness_micros;
}

}  // namespace

// Equal or reversed instants give 0; a negative difference cast to unsigned would become a huge
// number.
std::uint64_t elapsed_ms(Instant from, Instant to) {
  if (to <= from) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

json::Value status_json(const EditorWindowRecordingStatus& s) {
  json::Value out = json::Value::object();  // keys come out ascending
  out["recording"] = s.recording;
  out["phase"] = s.phase;
  out["editorWindow"] = s.editor_window;
  out["outputPath"] = s.output_path;
  out["width"] = s.width;
  out["height"] = s.height;
  out["fps"] = s.fps;
  out["elapsedMs"] = s.elapsed_ms;
  out["startedAtUnixMs"] = s.started_at_unix_ms;
  out["encodedFrames"] = s.encoded_frames;
  put_totals(out, s.totals);
  return out;
}

std::optional<std::string> RecordingState::label() {
  // Held while the label is copied out, so the slot cannot be emptied by another holder of the
  // mutex in between.
  std::lock_guard lock(mutex);
  if (!slot) return std::nullopt;
  return slot->label;
}

json::Value RecordingState::status(Instant now) {
  std::lock_guard lock(mutex);
  // A filled slot wins over both flags, so the phase is "recording" even if one of them is set.
  if (slot) {
    const ActiveEditorRecording& r = *slot;
    json::Value out = json::Value::object();
    out["recording"] = true;
    out["phase"] = "recording";
    out["editorWindow"] = r.label;
    out["outputPath"] = utf8::lossy(r.output_path.native());
    out["width"] = r.width;
    out["height"] = r.height;
    out["fps"] = r.fps;
    out["elapsedMs"] = elapsed_ms(r.started_at, now);
    out["startedAtUnixMs"] = r.started_at_unix_ms;
    out["capturedFrames"] = r.counters->captured_frames.load();
    put_totals(out, read_totals(*r.counters));
    return out;
  }
  // Each flag is read once, so `recording` and `phase` agree even if a flag changes meanwhile.
  // Starting takes precedence when both are set.
  const bool starting_now = starting.load();
  const bool finalizing_now = finalizing.load();
  return json::Value{{"recording", starting_now || finalizing_now},
                     {"phase", starting_now ? "starting" : finalizing_now ? "finalizing" : "idle"}};
}

RecordingState& process_recording_state() {
  // Never destroyed: a recording that runs at exit must not hold the exit up joining its thread.
  static RecordingState& state =
      *new RecordingState(recording::EDITOR_RECORDING_ACTIVE, recording::EDITOR_RECORDING_FINALIZING);
  return state;
}

}  // namespace fw::editor_window_capture
