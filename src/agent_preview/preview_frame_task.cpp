/*
 * Feeds the preview window from a task that books its own next run. A tick checks that its
 * generation is still current, asks the main thread about the window, gathers the state into one
 * JSON payload, emits it and schedules the next tick. The payload joins the recording or
 * preparation status, the newest stored picture, the pointer, and the handoff and approval state.
 * A missing status means there is nothing to show, which closes the window and ends the chain.
 * Nothing cancels a tick from outside: a tick ends the chain by returning without scheduling.
 */
#include "agent_preview/preview_frame_task.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "agent_preview/agent_preview_window.h"
#include "agent_preview/pointer_approval.h"
#include "capture/base64.h"
#include "common/handoff_flag.h"
#include "export/byte_sink.h"
#include "export/image_encoding.h"
#include "external_action_driver/human_handoff.h"
#include "recording/session_state.h"
#include "shell/tray_inputs.h"
#include "webview/app.h"

namespace fw::agent_preview {
namespace {

// A starting capacity for the encoder's output, not a limit on its size.
constexpr std::size_t kJpegBufferStart = 16384;

json::Value text_or_null(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

json::Value unit_or_null(double value) {
  // This test has to come first, because std::clamp passes NaN through and would turn infinity
  // into 1. Finite values outside the area are pulled to its edge, so 1.2 becomes 1.
  if (!std::isfinite(value)) return json::Value(nullptr);
  return json::Value(std::clamp(value, 0.0, 1.0));
}

json::Value cursor_now() {
  // The result has two optional layers, the outer from try_with and the inner from the callback,
  // and either one being empty gives null. The cursor is computed inside the callback, so no
  // reference to the take leaves it.
  auto cursor = recording::session_slot()->try_with(
      [](const std::optional<recording::ActiveRecording>& take) -> std::optional<json::Value> {
        if (!take) return std::nullopt;
        return preview_cursor(*take);
      });
  if (!cursor || !*cursor) return json::Value(nullptr);
  return std::move(**cursor);
}

// What one tick learns of the window on the main thread.
struct WindowLook {
  bool exists = false;
  double x = 0, y = 0;  // outer position, logical points
};

// Each scheduled callback holds a shared pointer to the task, so the object lives as long as a
// tick is pending or running and is freed after the first tick that does not reschedule.
class FrameTask : public std::enable_shared_from_this<FrameTask> {
 public:
  FrameTask(webview::App& app, std::uint64_t generation) : app_(app), generation_(generation) {}

  void tick() {
    if (AGENT_PREVIEW_GENERATION.load() != generation_) return;
    auto look = app_.call_on_main([&app = app_] {
      WindowLook seen;
      if (webview::Window* window = app.window(kAgentPreviewLabel)) {
        seen.exists = true;
        const auto at = window->outer_position();
        seen.x = at.x;
        seen.y = at.y;
      }
      return seen;
    });
    // The error text alone tells the two failures apart, so rewording "timed out" at its source
    // would make a busy main loop end the task.
    if (!look) {
      // A busy main loop only delays this tick; a stopped one ends the task.
      if (look.error().find("timed out") == std::string::npos) return;
      return schedule();
    }
    // The generation may have moved on while this tick waited for the main thread. Without a
    // second look, an outdated task could go on to reset the capture state that a newer one relies
    // on.
    if (AGENT_PREVIEW_GENERATION.load() != generation_) return;
    if (!look->exists) {
      reset_agent_preview_capture();
      return;
    }
    // The expanded window is positioned by its mode, so storing its corner would overwrite the
    // compact one that the user chose.
    if (!AGENT_PREVIEW_EXPANDED.load() && !shell::agent_preview_minimized()) {
      remember_preview_position({look->x, look->y});
    }
    auto payload = build_agent_preview_frame();
    if (!payload) {
      reset_agent_preview_capture();
      destroy_agent_preview_window(app_);
      return;
    }
    app_.emit_to(kAgentPreviewLabel, kAgentPreviewFrameEvent, std::move(*payload));
    schedule();
  }

 private:
  // The next time counts from the previous due time, not from the end of the tick, so work does
  // not stretch the period. A tick due at 1000 ms that ends at 1050 books 1120; one that ends at
  // 1300 books 1300, and the missed runs are not made up.
  void schedule() {
    // A tick that fell due while this one ran runs straight after it.
    due_ = std::max(due_ + kAgentPreviewFramePeriod, std::chrono::steady_clock::now());
    app_.spawn_at(due_, [self = shared_from_this()] { self->tick(); });
  }

  webview::App& app_;
  const std::uint64_t generation_;
  std::chrono::steady_clock::time_point due_ = std::chrono::steady_clock::now();
};

}  // namespace

// The sources are tried in order: a recording, a handoff, a preparing agent, a pending pointer
// approval. A handoff or an approval leaves subject and beat empty, yet the returned status still
// keeps the window open.
std::optional<PreviewStatus> agent_preview_status(SteadyTime now) {
  const auto preparing = current_agent_preparing(now);
  PreviewStatus status;
  if (auto tray = recording::tray_recording_status()) {
    status.subject = tray->subject;
    status.beat = tray->beat;
  } else if (HANDOFF_ACTIVE.load()) {
  } else if (preparing) {
    status.subject = preparing->subject;
  } else if (!pointer_approval_pending(now)) {
    return std::nullopt;
  }
  // The phase can also accompany a recording's subject, as this test is independent of the branch
  // taken above.
  if (preparing && !agent_activity_in_progress()) status.preparing = preparing->phase;
  return status;
}

std::optional<std::string> preview_frame_data_url(const PreviewPicture& picture) {
  exports::ByteVectorSink jpeg;
  jpeg.bytes.reserve(kJpegBufferStart);
  if (!exports::encode_snapshot_jpeg(picture.rgb, picture.width, picture.height, {}, kPreviewJpegQuality, jpeg)) {
    return std::nullopt;
  }
  return "data:image/jpeg;base64," + capture::encode_base64(jpeg.bytes);
}

std::optional<json::Value> preview_cursor(const recording::ActiveRecording& take) {
  if (!take.isolate_physical_input) return std::nullopt;
  std::optional<recording::Point> point;
  if (take.computer_use_cursor) {
    if (!take.cursor_positions.empty()) point = recording::Point{take.cursor_positions.back().x, take.cursor_positions.back().y};
  } else {
    point = take.authored_pointer;
  }
  if (!point) return std::nullopt;
  // Written as !(x > 0) so that NaN is refused along with zero and negative sizes before the
  // division.
  if (!take.capture_space || !(take.capture_space->width > 0) || !(take.capture_space->height > 0)) return std::nullopt;
  return json::Value{{"x", unit_or_null(point->x / take.capture_space->width)},
                     {"y", unit_or_null(point->y / take.capture_space->height)}};
}

// The status comes first, so no JPEG is encoded when there is nothing to show. A missing picture
// or a failed encoding leaves "frame" null and the other fields are still sent. The same `now`
// serves the status and the approval, so both are judged at one instant.
std::optional<json::Value> build_agent_preview_frame(SteadyTime now) {
  auto status = agent_preview_status(now);
  if (!status) return std::nullopt;
  json::Value frame(nullptr);
  if (auto picture = latest_preview_picture()) {
    if (auto url = preview_frame_data_url(*picture)) frame = std::move(*url);
  }
  return json::Value{
      {"beat", text_or_null(status->beat)},
      {"cursor", cursor_now()},
      {"expanded", AGENT_PREVIEW_EXPANDED.load()},
      {"frame", std::move(frame)},
      {"handoff", external_action::handoff_request_json()},
      {"pointerApproval", pointer_approval_status(now)},
      {"preparing", text_or_null(status->preparing)},
      {"subject", text_or_null(status->subject)},
  };
}

void start_agent_preview_frame_task(webview::App& app, std::uint64_t generation) {
  auto task = std::make_shared<FrameTask>(app, generation);
  app.spawn([task] { task->tick(); });
}

}  // namespace fw::agent_preview
