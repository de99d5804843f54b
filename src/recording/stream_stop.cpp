/*
 * Turns the loss of a recorded display into the stop of the running take. The native hook calls in
 * with the stream and the reason; the take in the session slot is matched against that stream and
 * its failure cause is set, which also marks the stop as begun. A detached thread then finalizes
 * the take and emits the outcome, using a copy of the registered `emit`.
 */
#include "recording/stream_stop.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "common/console_lines.h"
#include "recording/session_state.h"
#include "recording/take_media.h"
#include "screen_capture/display_capture.h"
#include "sck.h"

namespace fw::recording {
namespace {

struct Handler {
  std::mutex mutex;
  EmitToAll emit;
};

Handler& handler() {
  static Handler* instance = new Handler();  // reached by capture threads until the process ends
  return *instance;
}

void on_stream_stop(void* stream, const char* description, const char* domain, long, const char*, const char*) {
  (void)handle_capture_stream_stop(stream, description, domain);
}

}  // namespace

// `emit` is stored before the hook is registered, so a stop reported at once already finds it.
void register_stream_stop_handler(EmitToAll emit) {
  {
    std::lock_guard lock(handler().mutex);
    handler().emit = std::move(emit);
  }
  sck_register_stream_stop_handler(&on_stream_stop);
}

// `started_at` doubles as the verdict: it stays empty when there is no take, the stream is another
// one, or a cause is already set, and then the answer is false. Setting the cause under its mutex
// lets one of two simultaneous reports win.
bool handle_capture_stream_stop(const void* stream, const char* description, const char* domain) {
  if (!domain || std::strcmp(domain, screen_capture::kDisplayCaptureDomain) != 0) return false;
  const std::string cause = fmt::format("the display it recorded is gone ({})", description ? description : "");
  std::optional<std::uint64_t> started_at;
  session_slot()->with([&](std::optional<ActiveRecording>& take) {
    if (!take || !take->media || !take->media->video_stream || !take->media->video_stream->reports_as(stream)) return;
    std::lock_guard guard(take->media->stream_failure->mutex);
    if (take->media->stream_failure->cause) return;  // its stop is under way
    take->media->stream_failure->cause = cause;
    // A negative start time becomes 0 before the cast, which would otherwise turn it into a huge
    // unsigned number.
    started_at = static_cast<std::uint64_t>(std::max<std::int64_t>(take->started_at_unix_ms, 0));
  });
  if (!started_at) return false;
  // Copied under the lock and called outside it, so a slow receiver does not hold up a new
  // registration.
  EmitToAll emit;
  {
    std::lock_guard lock(handler().mutex);
    emit = handler().emit;
  }
  warn(fmt::format("❌ The recorded display is gone; stopping the take: {}\n", description ? description : ""));
  // The stop joins this very stream's thread: it runs elsewhere.
  std::thread([expected = *started_at, emit] {
    auto stopped = finalize_recording(expected, emit);
    if (!emit) return;
    json::OrderedValue payload = json::OrderedValue::object();
    if (stopped) {
      payload["result"] = *stopped;
    } else {
      payload["error"] = stopped.error();
    }
    payload["source"] = "capture";
    (void)emit("recording-stopped", payload);
  }).detach();
  return true;
}

}  // namespace fw::recording
