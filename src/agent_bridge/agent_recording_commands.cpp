/*
 * Starts and stops recordings for the agent through the host's RecordingNeighbours and reports
 * each change to the windows as an event. A start validates its arguments, claims the session and
 * only then touches tray, preview or events; the telemetry start holds the recording lock itself
 * and writes a placeholder video into a newly reserved bundle. A stop finalizes the take, finds
 * the bundle from the video's path, checks the metadata and builds the record that serves as both
 * event and answer.
 */
#include "agent_bridge/agent_recording_commands.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "agent_bridge/agent_recording_target.h"
#include "agent_bridge/editor_arrival.h"
#include "agent_bridge/argument_records.h"
#include "agent_bridge/bridge_paths.h"
#include "agent_bridge/recording_neighbours.h"
#include "agent_bridge/telemetry_project.h"
#include "common/file_read.h"
#include "common/read_limits.h"
#include "common/time.h"

namespace fw::agent_bridge {
namespace {

namespace fs = std::filesystem;

// The take's metadata, through the bounded reader: no FIFO or device in its place holds the bridge.
std::optional<json::Value> read_json_file(const fs::path& path) {
  // An unreadable file and invalid JSON both give nullopt, so callers treat either as a take
  // without metadata.
  auto text = read_whole_file(path, kProjectDocumentReadBytes);
  if (!text) return std::nullopt;
  auto parsed = json::parse(*text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// The pointer leads into the caller's object and is valid only while that object lives unchanged.
// A key that holds JSON null still gives a non-null pointer, which is why callers test the type as
// well.
const json::Value* member(const std::optional<json::Value>& object, const char* key) {
  if (!object || !object->is_object()) return nullptr;
  const auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

// A value of another type counts as missing: capture_mode 5 gives the fallback "screen".
std::string string_or(const std::optional<json::Value>& metadata, const char* key, const char* fallback) {
  const json::Value* v = member(metadata, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

bool bool_or(const std::optional<json::Value>& metadata, const char* key, bool fallback) {
  const json::Value* v = member(metadata, key);
  return v != nullptr && v->is_boolean() ? v->get<bool>() : fallback;
}

bool existing_folder(const fs::path& path) {
  // The error_code overload reports a failed lookup as false instead of throwing.
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

}  // namespace

bool telemetry_attestation_holds(const json::Value& metadata) {
  // The named copy has to stay: passing metadata straight to member would build a temporary
  // optional, and the returned pointer would dangle once that was destroyed.
  const std::optional<json::Value> m = metadata;
  const auto is = [&](const char* key, const json::Value& expected) {
    const json::Value* v = member(m, key);
    // Type and value must both match, so a missing key fails and so does 0 in place of false.
    return v != nullptr && v->type() == expected.type() && *v == expected;
  };
  return is("physical_key_polling", false) && is("physical_pointer_polling", false) &&
         is("authored_input_isolation", true) && is("key_collection_mode", "disabled") &&
         is("pointer_collection_mode", "authored-only");
}

// Missing or mistyped metadata gives the fallbacks, which claim no isolation: physical polling
// reads true, authored isolation false and both collection modes "physical-global".
json::Value stop_record_json(const std::string& file_path, const fs::path& project_dir,
                             const std::optional<json::Value>& metadata, const json::Value& editor_window,
                             const json::Value& editor_error) {
  bool replaceable = false;
  if (const json::Value* slot = member(metadata, "visual_plate_slot"); slot != nullptr && slot->is_object()) {
    // Only a boolean true inside an object counts; a bare true as the slot leaves this false.
    const auto it = slot->find("replaceable");
    replaceable = it != slot->end() && it->is_boolean() && it->get<bool>();
  }
  json::Value started = nullptr;
  if (const json::Value* v = member(metadata, "started_at_unix_ms"); v != nullptr) {
    // Integers may be parsed as signed or unsigned, so both are taken. A negative number such as
    // -4, a fraction or a string leaves startedAtUnixMs null.
    if (v->is_number_unsigned()) started = v->get<std::uint64_t>();
    else if (v->is_number_integer() && v->get<std::int64_t>() >= 0) started = static_cast<std::uint64_t>(v->get<std::int64_t>());
  }
  return json::Value{
      {"captureMode", string_or(metadata, "capture_mode", "screen")},
      {"editorError", editor_error},
      {"editorWindow", editor_window},
      {"filePath", file_path},
      {"inputTelemetryIsolation", bool_or(metadata, "authored_input_isolation", false)},
      {"keyCollectionMode", string_or(metadata, "key_collection_mode", "physical-global")},
      {"phase", "saved"},
      {"physicalKeyPolling", bool_or(metadata, "physical_key_polling", true)},
      {"physicalPointerPolling", bool_or(metadata, "physical_pointer_polling", true)},
      {"pointerCollectionMode", string_or(metadata, "pointer_collection_mode", "physical-global")},
      {"projectDir", project_dir.string()},
      {"recording", false},
      {"replaceableVisualSlot", replaceable},
      {"startedAtUnixMs", std::move(started)},
  };
}

RouteOutcome recording_start_command(BridgeHost& host, const json::Value& args) {
  RecordingNeighbours& n = host.recording();
  auto record = read_recording_start_args(args);
  if (!record) return std::unexpected(std::move(record.error()));
  const auto displays = n.displays();
  // The label is built first because the next step moves the record away. Both steps use the same
  // display list, so an index means the same display in each.
  const std::string label =
      recording_source_label(*record, displays, [&n](const fw::capture::DisplayInfo& d) { return n.display_name(d); });
  auto options = resolve_agent_recording_target(std::move(*record), displays, [&n] { return n.shareable_windows(); });
  if (!options) return std::unexpected(std::move(options.error()));
  // This is the last step that can refuse. Tray status, preview and event come after it, so a
  // failed start has nothing to undo.
  if (auto started = n.start_recording(std::move(*options)); !started) return std::unexpected(std::move(started.error()));
  n.set_tray_recording_status(label, false);
  n.refresh_tray();
  n.open_agent_preview_window();
  (void)host.emit_to_all("recording-started", json::Value{{"instanceId", agent_instance_id()}, {"source", "agent"}});
  return n.recording_status();
}

RouteOutcome recording_stop_command(BridgeHost& host, const json::Value& args) {
  RecordingNeighbours& n = host.recording();
  // Arguments that don't convert are no refusal: the defaults then stop the current take without
  // an expected start time and open the editor.
  AgentRecordingStopArgs stop;
  if (auto read = AgentRecordingStopArgs::read_json(args)) stop = *read;
  const bool open_editor = stop.open_editor.value_or(true);
  // A refusal here returns before the tray is touched. Once it succeeds the take is finished, so
  // the later folder and attestation refusals come with the tray status already cleared, but still
  // before the editor opens or an event goes out.
  auto file_path = n.finalize_recording(stop.expected_started_at_unix_ms);
  if (!file_path) return std::unexpected(std::move(file_path.error()));
  n.clear_tray_recording_status();
  n.hide_idle_agent_preview();
  const auto labels = host.window_labels();
  if (std::find(labels.begin(), labels.end(), "overlay") != labels.end()) (void)n.close_overlay_windows();
  n.refresh_tray();

  // From "/p/a.framewell/recording/recording.mp4" the recording folder is
  // "/p/a.framewell/recording" and the project "/p/a.framewell".
  const fs::path video(*file_path);
  const fs::path recording_dir = video.parent_path();
  const fs::path project_dir = recording_dir.parent_path();
  if (!existing_folder(recording_dir) || !existing_folder(project_dir))
    return std::unexpected(fmt::format("could not resolve project directory from {}", *file_path));
  const auto metadata = read_json_file(project_dir / "recording" / "metadata.json");
  // Unreadable metadata doesn't fail the stop. The attestation is demanded only where the file
  // itself names the mode "telemetry".
  if (metadata && metadata->is_object()) {
    const auto mode = metadata->find("capture_mode");
    if (mode != metadata->end() && *mode == "telemetry" && !telemetry_attestation_holds(*metadata))
      return std::unexpected(
          std::string("telemetry recording metadata did not preserve its authored-only input isolation attestation"));
  }
  // An editor that fails to open doesn't fail the stop; its error goes into the record. With
  // open_editor false both values stay null.
  json::Value editor_window = nullptr, editor_error = nullptr;
  if (open_editor) {
    if (auto opened = n.open_recording_editor(project_dir)) {
      editor_window = *opened;
      expect_editor(*opened);
    } else {
      editor_error = opened.error();
    }
  }
  json::Value record = stop_record_json(*file_path, project_dir, metadata, editor_window, editor_error);
  (void)host.emit_to_all("recording-stopped", json::Value{{"result", record}, {"source", "agent"}});
  return record;
}

RouteOutcome recording_status_command(BridgeHost& host) { return host.recording().recording_status(); }

RouteOutcome recording_start_telemetry_command(BridgeHost& host, const json::Value& args) {
  RecordingNeighbours& n = host.recording();
  auto read = AgentRecordingTelemetryStartArgs::read_json(args);
  if (!read) return std::unexpected("invalid recording_start_telemetry arguments: " + read.error());
  const auto [width, height, fps] = *read;
  // Size is checked before rate, so width 100 with fps 0 reports the width. Both ends of each
  // range are accepted.
  if (width < 640 || width > 7680 || height < 360 || height > 7680)
    return std::unexpected(std::string("width must be 640..7680 and height must be 360..7680"));
  if (fps < 1 || fps > 120) return std::unexpected(std::string("fps must be between 1 and 120"));
  if (n.editor_window_recording_active())
    return std::unexpected(
        std::string("a dedicated editor-window recording is active; stop it before starting telemetry recording"));
  // The refusals above hold no lock and return directly. From here to install_telemetry_take each
  // one must go through refuse, or the lock would stay held and block later recordings.
  const auto lease = n.acquire_recording_lock();
  if (!lease) return std::unexpected(std::string("Recording already in progress"));
  const auto refuse = [&](std::string error) -> RouteOutcome {
    n.release_recording_lock(*lease);
    return std::unexpected(std::move(error));
  };
  auto projects = n.projects_folder();
  if (!projects) return refuse(std::move(projects.error()));
  const std::string name =
      telemetry_bundle_name(static_cast<std::int64_t>(fw::time::now_unix_ms()), static_cast<long>(::getpid()));
  auto reserved = reserve_telemetry_project(*projects, name);
  if (!reserved) return refuse(std::move(reserved.error()));
  const fs::path video = reserved->recording / "recording.mp4";
  // A failed write also removes the bundle reserved just above. If the removal fails too, the
  // answer joins both errors and names the folder left behind.
  if (auto written = write_telemetry_placeholder(video); !written) {
    std::string error = std::move(written.error());
    if (auto removed = remove_reserved_project(reserved->bundle); !removed)
      error = fmt::format("{}; failed to remove newly reserved telemetry project {}: {}", error,
                          reserved->bundle.string(), removed.error());
    return refuse(std::move(error));
  }
  // The lease passes to the session with the take and is not released here: a running telemetry
  // take keeps the lock.
  n.install_telemetry_take(*lease, TelemetryTake{width, height, fps, video});
  std::fputs(fmt::format("Started telemetry-only recording {}x{} @ {}fps in {}\n", width, height, fps, video.string()).c_str(),
             stdout);
  // Output to a pipe is buffered in blocks, so without the flush the line could appear much later.
  std::fflush(stdout);
  (void)host.emit_to_all("recording-started", json::Value{{"captureMode", "telemetry"},
                                                          {"instanceId", agent_instance_id()},
                                                          {"source", "agent-telemetry"}});
  return n.recording_status();
}

}  // namespace fw::agent_bridge
