// "agent-window-image": a PNG of one window of the live window list, written to the agent's absolute
// path by framewell_agent_window_png on a blocking thread of its own. Any thread; keeps no state.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "agent_bridge/native_router.h"
#include "common/json.h"

namespace fw::agent_bridge {

// The native capture (framewell_agent_window_png's signature): window id, NUL-terminated path,
// width and height out; answers a native status.
using WindowPngCapture = std::function<std::int32_t(std::uint32_t, const char*, std::int32_t*, std::int32_t*)>;

// The blocking task: the PNG written and {"height", "path", "width"}, or "output path contains a NUL
// byte", "window {} is not available to ScreenCaptureKit" (status -111) or "window screenshot
// failed with native status {}". Blocks up to about 10 s.
std::expected<json::Value, std::string> capture_window_image(std::uint32_t window_id, const std::string& output,
                                                             const WindowPngCapture& capture);

// The command: "invalid window image arguments: {}", "output must be an absolute path", then the
// task on a thread of its own; `done` runs once, on that thread (or here when nothing is captured).
// A thread that cannot be started answers "window screenshot task failed: {}".
void agent_window_image_command(const json::Value& args, RouteDone done, WindowPngCapture capture = {});

}  // namespace fw::agent_bridge
