/*
 * Connects the page's AI-client commands to the functions that detect, register and store clients.
 * The slower commands hand their work and the responder to the blocking pool and answer from
 * there, while the custom-client commands build their answer inside the handler and return it.
 * Both ways turn a reported failure into an error answer that carries its text. register_commands
 * ties it together and stops at the first handler the router refuses.
 */
#include "ai_clients/ai_client_commands.h"

#include <exception>
#include <functional>
#include <memory>

#include "ai_clients/client_detection.h"
#include "ai_clients/custom_clients.h"
#include "ai_clients/mcp_registration.h"

namespace fw::ai_clients {
namespace {

using Connect = std::function<std::expected<std::string, std::string>(const std::string&)>;

// A command whose text-answering work runs on the blocking pool.
shell::RespondingHandler on_blocking_pool(std::string name, std::string key, Connect work) {
  return [name = std::move(name), key = std::move(key), work = std::move(work)](shell::Call call,
                                                                                shell::Responder responder) {
    // Shared ownership keeps the responder alive after this handler has returned, until the job
    // has answered.
    auto shared = std::make_shared<shell::Responder>(std::move(responder));
    // The argument is read here, while `call` still exists. The job gets its own copies of the
    // name and the work, because the handler may be called again while an earlier job is running.
    call.runtime->spawn_blocking([shared, name, work, arg = call.args.get<std::string>(key)] {
      try {
        auto done = work(arg);
        if (!done) {
          shared->respond(shell::answer_error(std::move(done.error())));
          return;
        }
        shared->respond(shell::Reply(json::Value(std::move(*done))));
      } catch (const std::exception& error) {
        // Without this the page's call would get no answer from the job. The name tells which
        // command failed, as in "connect_ai_client task failed: ...".
        shared->respond(shell::answer_error(name + " task failed: " + error.what()));
      }
    });
  };
}

shell::Answer list_answer(const std::expected<std::vector<CustomAiClient>, std::string>& clients) {
  if (!clients) return shell::answer_error(clients.error());
  return shell::Reply(custom_clients_json(*clients));
}

}  // namespace

std::expected<void, std::string> register_commands(shell::Router& router) {
  // add_custom_ai_client below reads its `client` argument as this record type.
  router.register_record<CustomAiClient>("CustomAiClient", &CustomAiClient::read_json);
  if (auto r = router.register_responding_handler("setup_mcp_agent",
                                                  on_blocking_pool("setup_mcp_agent", "agent", connect_mcp_agent));
      !r) {
    return r;
  }
  if (auto r = router.register_responding_handler("connect_ai_client",
                                                  on_blocking_pool("connect_ai_client", "clientId", connect_ai_client));
      !r) {
    return r;
  }
  // Written out instead of using on_blocking_pool, whose work takes one string argument and
  // returns text or an error; detection takes no argument and can fail only by throwing.
  if (auto r = router.register_responding_handler("detect_ai_clients",
                                                  [](shell::Call call, shell::Responder responder) {
                                                    auto shared = std::make_shared<shell::Responder>(std::move(responder));
                                                    call.runtime->spawn_blocking([shared] {
                                                      try {
                                                        shared->respond(shell::Reply(detect_ai_clients()));
                                                      } catch (const std::exception& error) {
                                                        shared->respond(shell::answer_error(
                                                            std::string("detect_ai_clients task failed: ") + error.what()));
                                                      }
                                                    });
                                                  });
      !r) {
    return r;
  }
  const std::pair<const char*, shell::Handler> handlers[] = {
      {"list_custom_ai_clients",
       [](shell::Call&) -> shell::Answer { return shell::Reply(custom_clients_json(load_custom_ai_clients())); }},
      {"add_custom_ai_client",
       [](shell::Call& call) -> shell::Answer {
         return list_answer(add_custom_ai_client(call.args.get<CustomAiClient>("client")));
       }},
      {"remove_custom_ai_client",
       [](shell::Call& call) -> shell::Answer {
         return list_answer(remove_custom_ai_client(call.args.get<std::string>("id")));
       }},
  };
  // The first refusal is returned as it is; handlers registered before it are not withdrawn here.
  for (auto& [name, handler] : handlers) {
    if (auto done = router.register_handler(name, std::move(handler)); !done) return done;
  }
  return {};
}

}  // namespace fw::ai_clients
