/*
 * Answers a request for a picture of one window. The arguments and the absolute path are checked
 * on the calling thread, then a detached thread runs the blocking capture and turns its status
 * into a reply or an error text. No state is shared between requests: the thread works on its own
 * copies.
 */
#include "agent_bridge/window_image_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "agent_bridge/argument_records.h"
#include "framewell_external_action.h"

namespace fw::agent_bridge {

std::expected<json::Value, std::string> capture_window_image(std::uint32_t window_id, const std::string& output,
                                                             const WindowPngCapture& capture) {
  // The capture takes a C string, which ends at the first NUL, so the file would land at a
  // shortened path while the reply named the full one.
  if (output.find('\0') != std::string::npos) return std::unexpected(std::string("output path contains a NUL byte"));
  std::int32_t width = 0, height = 0;
  const std::int32_t status = capture(window_id, output.c_str(), &width, &height);
  if (status == -111) return std::unexpected(fmt::format("window {} is not available to ScreenCaptureKit", window_id));
  if (status != 0) return std::unexpected(fmt::format("window screenshot failed with native status {}", status));
  // Negative sizes are clamped before the cast, since -4 would otherwise become 4294967292.
  return json::Value{{"height", static_cast<std::uint32_t>(std::max(height, 0))},
                     {"path", output},
                     {"width", static_cast<std::uint32_t>(std::max(width, 0))}};
}

void agent_window_image_command(const json::Value& args, RouteDone done, WindowPngCapture capture) {
  auto record = AgentWindowImageArgs::read_json(args);
  if (!record) return done(NativeAnswer{std::unexpected("invalid window image arguments: " + record.error()), {}});
  if (record->output.empty() || record->output.front() != '/') {
    return done(NativeAnswer{std::unexpected(std::string("output must be an absolute path")), {}});
  }
  if (!capture) capture = framewell_agent_window_png;
  try {
    // The thread owns copies because it may outlive this call and its arguments. `done` is copied,
    // not moved, so the handler below can still answer when the thread fails to start.
    std::thread([done, capture = std::move(capture), window_id = record->window_id, output = record->output] {
      done(NativeAnswer{capture_window_image(window_id, output, capture), {}});
    }).detach();
  } catch (const std::system_error& error) {
    done(NativeAnswer{std::unexpected(fmt::format("window screenshot task failed: {}", error.what())), {}});
  }
}

}  // namespace fw::agent_bridge
