#include "agent_bridge/request_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "agent_bridge/handoff_flag.h"
#include "agent_bridge/native_router.h"
#include "agent_bridge/response_writer.h"
#include "agent_bridge/window_choice.h"
#include "common/json.h"
#include "common/utf8.h"

namespace fw::agent_bridge {
namespace {

void log_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

enum class ReadState { Missing, Failed, Read };

ReadState read_request_text(const std::filesystem::path& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return ReadState::Missing;
    log_line(fmt::format("[agent-bridge] read failed: {}", std::strerror(errno)));
    return ReadState::Failed;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      log_line(fmt::format("[agent-bridge] read failed: {}", std::strerror(error)));
      return ReadState::Failed;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!utf8::is_valid(text)) {
    log_line("[agent-bridge] read failed: stream did not contain valid UTF-8");
    return ReadState::Failed;
  }
  return ReadState::Read;
}

std::optional<std::string> string_member(const json::Value& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

void run_native_agent_request(BridgeHost& host, std::string command, json::Value args, std::string id) {
  route_native_agent_command(host, command, std::move(args), [command, id](NativeAnswer answer) {
    const std::string text = answer.outcome ? success_response_text(command, id, std::move(*answer.outcome))
                                            : failure_response_text(command, id, answer.outcome.error());
    if (auto written = write_agent_bridge_response(text); !written) {
      log_line(fmt::format("[agent-bridge] native response failed: {}", written.error()));
    }
    if (answer.after_reply) answer.after_reply();
  });
}

void RequestChecker::check() {
  std::string text;
  if (read_request_text(request_path_, text) != ReadState::Read) return;
  auto parsed = json::parse(text);
  if (!parsed) {
    log_line(fmt::format("[agent-bridge] JSON parse failed: {}", parsed.error()));
    return;
  }
  const json::Value& request = *parsed;
  std::optional<std::string> id, command;
  if (request.is_object()) {
    id = string_member(request, "id");
    command = string_member(request, "command");
  }
  if (id && last_id_ && *id == *last_id_) return;
  last_id_ = id;
  if (!id || !command) {
    log_line("[agent-bridge] request is missing id or command");
    return;
  }
  dispatch(request, *id, *command);
}

void RequestChecker::dispatch(const json::Value& request, const std::string& id, const std::string& command) {
  if (HANDOFF_ACTIVE.load() &&
      std::find(kHandoffAllowedCommands.begin(), kHandoffAllowedCommands.end(), command) ==
          kHandoffAllowedCommands.end()) {
    (void)write_agent_bridge_response(failure_response_text(command, id, kHandoffRefusal));
    return;
  }
  if (is_native_agent_command(command)) {
    const auto args_it = request.find("args");
    json::Value args = args_it == request.end() ? json::Value::object() : *args_it;
    BridgeHost& host = host_;
    host.spawn([&host, command, args = std::move(args), id]() mutable {
      run_native_agent_request(host, command, std::move(args), id);
    });
    return;
  }
  std::expected<void, std::string> routed;
  if (auto target = choose_target_window(request, host_); !target) {
    routed = std::unexpected(std::move(target.error()));
  } else if (auto emitted = host_.emit_to(*target, "agent-request", request); !emitted) {
    routed = std::unexpected("failed to route command to " + *target + ": " + emitted.error());
  }
  if (routed) return;
  if (auto written = write_agent_bridge_response(failure_response_text(command, id, routed.error())); !written) {
    log_line(fmt::format("[agent-bridge] route error response failed: {}", written.error()));
  }
}

}  // namespace fw::agent_bridge
