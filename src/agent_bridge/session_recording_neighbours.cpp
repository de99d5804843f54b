/*
 * Passes what the bridge asks of a recording on to the free functions of the recording, capture
 * and library namespaces, mostly without adding logic. The object itself holds just the event
 * callback; the recording lock, the session slot and the editor opener are shared by the whole
 * process. For a telemetry take the order is acquire the lock, install the take under that lease,
 * and later release with the same lease, whose generation number ties the three together.
 */
#include "agent_bridge/session_recording_neighbours.h"

#include <mutex>

#include "capture/agent_sources.h"
#include "common/time.h"
#include "library/library_folders.h"
#include "recording/recording_start.h"
#include "recording/recording_status.h"
#include "recording/recording_stop.h"
#include "recording/session_state.h"

namespace fw::agent_bridge {

namespace rec = fw::recording;

std::vector<fw::capture::DisplayInfo> SessionRecordingNeighbours::displays() { return fw::capture::list_displays(); }

std::string SessionRecordingNeighbours::display_name(const fw::capture::DisplayInfo& display) {
  return fw::capture::display_friendly_name(display);
}

std::expected<std::vector<fw::capture::CaptureTarget>, std::string> SessionRecordingNeighbours::shareable_windows() {
  return fw::capture::list_shareable_windows();
}

std::expected<void, std::string> SessionRecordingNeighbours::start_recording(rec::RecordingOptions options) {
  return rec::start_recording(std::move(options));
}

std::expected<std::string, std::string> SessionRecordingNeighbours::finalize_recording(
    std::optional<std::uint64_t> expected_start) {
  // The stop builds ordered JSON while the windows' callback takes the plain kind, so the payload
  // goes through text and back. A parse failure is returned to the stop; an empty callback counts
  // as success and the event is dropped.
  const rec::EmitToAll emit = [this](std::string_view event, const json::OrderedValue& payload)
      -> std::expected<void, std::string> {
    auto plain = json::parse(json::write(payload));
    if (!plain) return std::unexpected(plain.error());
    if (emit_) emit_(std::string(event), std::move(*plain));
    return {};
  };
  return rec::finalize_recording(expected_start, emit);
}

json::Value SessionRecordingNeighbours::recording_status() { return rec::build_recording_status(); }

void SessionRecordingNeighbours::set_tray_recording_status(std::string label, bool agent_holds_mouse) {
  rec::set_tray_recording_status(std::move(label), agent_holds_mouse);
}

void SessionRecordingNeighbours::clear_tray_recording_status() { rec::clear_tray_recording_status(); }

bool SessionRecordingNeighbours::editor_window_recording_active() { return rec::editor_window_recording_active(); }

// Does not wait: a lock that cannot be taken gives nullopt. The lease carries just the generation,
// from which the later calls rebuild the lock token.
std::optional<RecordingLease> SessionRecordingNeighbours::acquire_recording_lock() {
  const auto token = rec::recording_lock().try_acquire();
  if (!token) return std::nullopt;
  return RecordingLease{token->generation};
}

void SessionRecordingNeighbours::release_recording_lock(RecordingLease lease) {
  (void)rec::recording_lock().release(rec::LockToken{lease.generation});
}

// The lease must come from acquire_recording_lock, because its generation is written into the take
// and used to mark the lock.
void SessionRecordingNeighbours::install_telemetry_take(RecordingLease lease, const TelemetryTake& telemetry) {
  rec::ActiveRecording take;
  const auto w = static_cast<double>(telemetry.width), h = static_cast<double>(telemetry.height);
  // Both rectangles start at 0,0 and have the telemetry's size, so a 1920 by 1080 take gets two
  // identical ones.
  take.recording_area = rec::CaptureArea{0, 0, w, h};
  take.capture_space = rec::CaptureSpace{0, 0, w, h};
  rec::SourceAreaMetadata plate;
  plate.name = "Replaceable visual plate";
  plate.width = w;
  plate.height = h;
  take.source_areas = {plate};
  take.output_path = telemetry.video_path.string();
  take.fps = telemetry.fps;
  take.telemetry_only = true;
  take.isolate_physical_input = true;
  take.started_at = rec::MonotonicInstant::now();
  take.started_at_unix_ms = static_cast<std::int64_t>(fw::time::now_unix_ms());
  take.lock_generation = lease.generation;
  // The take is stored before the lock is marked as recording, so whoever sees the mark can
  // already find the take in the slot.
  rec::session_slot()->store(std::move(take));
  (void)rec::recording_lock().mark_recording(rec::LockToken{lease.generation});
}

std::expected<std::filesystem::path, std::string> SessionRecordingNeighbours::projects_folder() {
  return fw::library::resolve_library_directory(fw::library::LibraryDirectoryKind::Project);
}

namespace {

std::mutex opener_mutex;
RecordingEditorOpener recording_editor_opener;  // guarded by opener_mutex

}  // namespace

void set_recording_editor_opener(RecordingEditorOpener opener) {
  std::lock_guard lock(opener_mutex);
  recording_editor_opener = std::move(opener);
}

std::expected<std::string, std::string> SessionRecordingNeighbours::open_recording_editor(
    const std::filesystem::path& bundle) {
  RecordingEditorOpener opener;
  {
    std::lock_guard lock(opener_mutex);
    // Copied under the mutex and called after it is freed, so a slow opener does not block
    // set_recording_editor_opener, and an opener that installs another one does not deadlock.
    opener = recording_editor_opener;
  }
  if (!opener) return std::unexpected(std::string("command open_recording_editor is not available yet"));
  return opener(bundle);
}

}  // namespace fw::agent_bridge
