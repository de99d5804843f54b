// The "editor-capture-presentation" request, served by the editor windows: the application installs
// the handler at start-up; until then the request answers that it is not available. Any thread.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "common/json.h"

namespace fw::agent_bridge {

using EditorCapturePresentationHandler = std::function<std::expected<json::Value, std::string>(const json::Value& args)>;

void set_editor_capture_presentation_handler(EditorCapturePresentationHandler handler);
// The handler's answer, or none without a handler.
std::optional<std::expected<json::Value, std::string>> serve_editor_capture_presentation(const json::Value& args);

}  // namespace fw::agent_bridge
