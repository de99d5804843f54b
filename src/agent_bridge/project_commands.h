// "project-open" and "project-close", served by the editor windows: the application installs the
// handlers at start-up; until then both answer that they are not available. Any thread.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "agent_bridge/native_router.h"
#include "common/json.h"

namespace fw::agent_bridge {

using ProjectCommandDone = std::function<void(std::expected<json::Value, std::string>)>;
// Completes `done` exactly once, on any thread; must not block for its waits.
using ProjectCommandHandler = std::function<void(const json::Value& args, ProjectCommandDone done)>;

struct ProjectCommandHandlers {
  ProjectCommandHandler open;   // "project-open"
  ProjectCommandHandler close;  // "project-close"
};

void set_project_command_handlers(ProjectCommandHandlers handlers);

// The arm of "project-open" or "project-close" (`command`); runs on the caller's task-pool thread.
void project_command(std::string_view command, const json::Value& args, RouteDone done);

}  // namespace fw::agent_bridge
