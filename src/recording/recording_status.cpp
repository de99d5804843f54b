/*
 * Builds a JSON snapshot of the recording state from three sources: the platform's input access,
 * the recording lock and the session slot. The access and lock answers are gathered first, then
 * the slot is entered once and the remaining members are read from the take inside it. An empty
 * slot gives the short form, where the lock alone decides between "idle" and "starting"; a filled
 * slot gives the long form.
 */
#include "recording/recording_status.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <filesystem>
#include <mutex>

#include "media_permissions.h"
#include "permissions/click_tap_flags.h"
#include "recording/recording_metadata.h"

namespace fw::recording {
namespace {

using json::Value;

class X11InputAccess final : public InputAccess {
 public:
  bool listen_event_access() override { return media_permissions_listen_event_preflight() == 1; }
  // The mutex is held across the whole probe, so concurrent callers wait and then reuse a positive
  // answer instead of opening connections of their own. A negative answer is not kept, so the next
  // call probes again.
  bool input_posting_available() override {
    std::lock_guard lock(mutex_);
    if (xtest_) return true;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    int ev = 0, er = 0, maj = 0, min = 0;
    xtest_ = XTestQueryExtension(display, &ev, &er, &maj, &min) != 0;
    XCloseDisplay(display);
    return xtest_;
  }

 private:
  std::mutex mutex_;
  bool xtest_ = false;  // guarded by mutex_; kept once true
};

// Goes two levels up: "/lib/A.framewell/recording/recording.mp4" gives "/lib/A.framewell". Both
// "recording.mp4" and "recording/recording.mp4" have too few levels and give none.
std::optional<std::string> project_dir_of(const std::string& output_path) {
  const std::filesystem::path p(output_path);
  if (!p.has_parent_path()) return std::nullopt;
  const auto recording_dir = p.parent_path();
  if (!recording_dir.has_parent_path()) return std::nullopt;
  return recording_dir.parent_path().string();
}

}  // namespace

InputAccess& x11_input_access() {
  static X11InputAccess access;
  return access;
}

Value build_recording_status(InputAccess& access, SessionSlot& slot, const RecordingLock& lock) {
  // Passed as a callback so that the permission is queried only when the click status depends on
  // it; a running tap answers without it.
  const permissions::ClickStatus clicks = permissions::click_status_now([&] { return access.listen_event_access(); });
  const bool posting = access.input_posting_available();
  const bool held = lock.held();

  Value out = Value::object();
  out["clickCaptureAvailable"] = clicks.recordable;
  out["clickCaptureStatus"] = std::string(clicks.status);
  out["inputPostingAvailable"] = posting;
  // The platform queries above are done before the slot is entered, so no X server round trip
  // happens under its lock.
  slot.with([&](std::optional<ActiveRecording>& take) {
    if (!take) {
      out["phase"] = held ? "starting" : "idle";
      out["recording"] = held;
      return;
    }
    const Value attestation = input_isolation_attestation(take->telemetry_only, take->isolate_physical_input);
    // A key absent from the attestation becomes null, which keeps its member in the output and the
    // shape fixed.
    const auto attested = [&](const char* key) { return attestation.contains(key) ? attestation[key] : Value(nullptr); };
    std::uint64_t clicks = 0;
    for (const auto& p : take->cursor_positions) clicks += p.event_type == "mouseDown" ? 1 : 0;
    out["agentPointerActive"] = take->authored_pointer.has_value();
    out["area"] = take->recording_area ? capture_area_to_json(*take->recording_area) : Value(nullptr);
    out["captureMode"] = take->telemetry_only ? "telemetry" : "screen";
    out["clickEvents"] = clicks;
    out["cursorSamples"] = static_cast<std::uint64_t>(take->cursor_positions.size());
    out["elapsedMs"] = elapsed_ms(take->started_at, MonotonicInstant::now());
    out["filePath"] = take->output_path;
    out["inputTelemetryIsolation"] = attested("authored_input_isolation");
    out["keyCollectionMode"] = attested("key_collection_mode");
    out["keyEvents"] = static_cast<std::uint64_t>(take->key_events.size());
    out["phase"] = "recording";
    out["physicalKeyPolling"] = attested("physical_key_polling");
    out["physicalPointerPolling"] = attested("physical_pointer_polling");
    out["pointerCollectionMode"] =
        take->computer_use_cursor ? Value("computer-use-software-cursor") : attested("pointer_collection_mode");
    const auto project_dir = project_dir_of(take->output_path);
    out["projectDir"] = project_dir ? Value(*project_dir) : Value(nullptr);
    out["recording"] = true;
    out["replaceableVisualSlot"] = take->telemetry_only;
    out["sourceAreas"] = source_areas_to_json(take->source_areas);
    // Clamped before the cast: -1 would otherwise become 18446744073709551615.
    out["startedAtUnixMs"] = static_cast<std::uint64_t>(std::max<std::int64_t>(0, take->started_at_unix_ms));
  });
  return out;
}

Value build_recording_status() {
  return build_recording_status(x11_input_access(), *session_slot(), recording_lock());
}

}  // namespace fw::recording
