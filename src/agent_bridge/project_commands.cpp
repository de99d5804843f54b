/*
 * Keeps one installed pair of handlers that can be replaced at run time, and passes each command
 * to the handler picked by its name. The handler's answer is wrapped as a NativeAnswer with no
 * follow-up.
 */
#include "agent_bridge/project_commands.h"

#include <memory>
#include <mutex>

namespace fw::agent_bridge {
namespace {

std::mutex handlers_mutex;
ProjectCommandHandlers installed;  // guarded by handlers_mutex

}  // namespace

void set_project_command_handlers(ProjectCommandHandlers handlers) {
  const std::lock_guard hold(handlers_mutex);
  installed = std::move(handlers);
}

void project_command(std::string_view command, const json::Value& args, RouteDone done) {
  // Copied under the lock and called after its release, so a slow handler, or one that installs
  // handlers itself, does not hold up handlers_mutex.
  ProjectCommandHandler handler;
  {
    const std::lock_guard hold(handlers_mutex);
    handler = command == "project-open" ? installed.open : installed.close;
  }
  if (!handler) {
    return done(NativeAnswer{std::unexpected("agent command " + std::string(command) + " is not available yet"), {}});
  }
  handler(args, [done = std::move(done)](std::expected<json::Value, std::string> answer) {
    done(NativeAnswer{std::move(answer), {}});
  });
}

}  // namespace fw::agent_bridge
