// Emission of a request event ("bench-request", "agent-request") to the windows of one label, with
// the shell's event-name rule checked first.
#pragma once

#include <expected>
#include <string>

#include "common/json.h"
#include "webview/app.h"

namespace webview {

// Emits `payload` under `event` to the window `label` (delivered on the main thread; any thread may
// call). A name the shell refuses answers "illegal event name: <name>" and emits nothing.
std::expected<void, std::string> emit_request_event(App& app, std::string label, std::string event,
                                                    fw::json::Value payload);

}  // namespace webview
