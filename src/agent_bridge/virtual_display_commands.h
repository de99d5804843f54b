// "virtual-capture-display-start", "-status", "-stop", "agent-promote-interactive" and
// "agent-close-idle-instance": the virtual capture display's commands and the instance commands
// that depend on it. Bodies run on bridge tasks; the native calls wait inside the native layer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agent_bridge/bridge_host.h"
#include "agent_bridge/native_router.h"
#include "common/json.h"
#include "common/record_reader.h"
#include "framewell_virtual_capture_display.h"

namespace fw::agent_bridge {

struct AgentVirtualCaptureDisplayStartArgs {  // refuses foreign keys
  bool allow_system_display_prompt = false;
  std::optional<std::uint32_t> logical_width, logical_height;  // points
  static json::Read<AgentVirtualCaptureDisplayStartArgs> read_json(const json::Value& value);
};

// The native layer as the commands call it; the exported functions unless a test swaps them.
struct VirtualDisplayNative {
  std::function<int(std::uint32_t, std::uint32_t, VirtualCaptureDisplayStatus*)> start_sized =
      framewell_virtual_capture_display_start_sized;
  std::function<int(VirtualCaptureDisplayStatus*)> status = framewell_virtual_capture_display_status;
  std::function<int(VirtualCaptureDisplayStatus*)> stop = framewell_virtual_capture_display_stop;
  std::function<const char*()> last_error = framewell_virtual_capture_display_last_error;
  // The point size of the first active display at (0, 0); none when no display sits there.
  std::function<std::optional<std::pair<double, double>>()> origin_display_size;
};
VirtualDisplayNative native_virtual_display();

// The status object of `operation` ("start", "status", "stop"); non-finite floats become null.
json::Value virtual_capture_display_status_json(const VirtualCaptureDisplayStatus& status, std::string_view operation);
// "<text> (native code <code>)", or "native virtual capture display operation failed (<code>)"
// when the last error text is missing or blank.
std::string virtual_capture_display_error_text(int code, const char* last_error);

RouteOutcome start_virtual_capture_display(const AgentVirtualCaptureDisplayStartArgs& args,
                                           const VirtualDisplayNative& native);
RouteOutcome virtual_capture_display_status_command(const VirtualDisplayNative& native);
// The native stop only; the router puts the background agent's windows away first.
RouteOutcome stop_virtual_capture_display(const VirtualDisplayNative& native);

// "agent-close-idle-instance": the three refusals in order, then {"closing", "instanceId"} with the
// delayed exit as the reply's follow-up.
NativeAnswer close_idle_instance(BridgeHost& host, const VirtualDisplayNative& native);

bool is_virtual_display_command(std::string_view command);
// The five commands over the application (windows, recording status, registration).
void run_virtual_display_command(BridgeHost& host, std::string_view command, const json::Value& args,
                                 RouteDone done);

}  // namespace fw::agent_bridge
