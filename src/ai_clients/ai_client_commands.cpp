#include "ai_clients/ai_client_commands.h"

#include <exception>
#include <memory>

#include "ai_clients/mcp_registration.h"

namespace fw::ai_clients {

std::expected<void, std::string> register_commands(shell::Router& router) {
  return router.register_responding_handler("setup_mcp_agent", [](shell::Call call, shell::Responder responder) {
    auto shared = std::make_shared<shell::Responder>(std::move(responder));
    call.runtime->spawn_blocking([shared, agent = call.args.get<std::string>("agent")] {
      try {
        auto connected = connect_mcp_agent(agent);
        if (!connected) {
          shared->respond(shell::answer_error(std::move(connected.error())));
          return;
        }
        shared->respond(shell::Reply(json::Value(std::move(*connected))));
      } catch (const std::exception& error) {
        shared->respond(shell::answer_error(std::string("setup_mcp_agent task failed: ") + error.what()));
      }
    });
  });
}

}  // namespace fw::ai_clients
