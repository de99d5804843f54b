/*
 * Each check reads the request file afresh, parses it and compares its id with the last one taken,
 * so an unchanged file is acted on once. A new request passes the hand-off gate and then goes one
 * of two ways: a native command becomes a spawned task that writes its own reply, while any other
 * command is emitted as an event to a chosen window. On the window path a response is written here
 * only when routing fails. The remembered id is the only state carried from one check to the next.
 */
#include "agent_bridge/request_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "agent_bridge/editor_arrival.h"
#include "agent_bridge/handoff_flag.h"
#include "agent_bridge/native_router.h"
#include "agent_bridge/response_writer.h"
#include "agent_bridge/window_choice.h"
#include "common/json.h"
#include "common/utf8.h"
#include "shell/page_scope.h"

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
    // An absent file is told apart from other open errors and leaves no log line.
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
      // Saved first, because close may overwrite errno before the message is built.
      const int error = errno;
      ::close(fd);
      log_line(fmt::format("[agent-bridge] read failed: {}", std::strerror(error)));
      return ReadState::Failed;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Checked on the whole text and not per chunk: a read can end in the middle of a multi-byte
  // character.
  if (!utf8::is_valid(text)) {
    log_line("[agent-bridge] read failed: stream did not contain valid UTF-8");
    return ReadState::Failed;
  }
  return ReadState::Read;
}

// A missing key and a value of another type look the same to the caller: an "id" of 7 counts as no
// id.
std::optional<std::string> string_member(const json::Value& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::expected<std::string, std::string> RequestChecker::target_when_listening(const json::Value& request) {
  // Fetched once, so the label and the deadline stay fixed for the whole loop. With no awaited
  // editor, the first choice is returned at once.
  const auto awaited = awaited_editor();
  for (;;) {
    auto target = choose_target_window(request, host_);
    if (!awaited) return target;
    // Held only for the editor that recording-stop opened: named, or chosen for a request naming none.
    const bool names_it = target ? *target == awaited->label
                                 : target.error().starts_with("window '" + awaited->label + "' ") ||
                                       target.error().starts_with("No Framewell editor");
    if (!names_it) return target;
    // The window can exist before its page listens, so finding the target is not enough to end the
    // wait.
    if (target && host_.window_listens(*target, "agent-request")) {
      editor_arrived(awaited->label);
      return target;
    }
    // Tested after the listening check, so an editor that is ready on the last look is still
    // accepted even past the deadline. On expiry, a window that exists but does not listen becomes
    // an error, and a failed choice keeps its own error text.
    if (std::chrono::steady_clock::now() >= awaited->deadline) {
      editor_arrived(awaited->label);
      if (target) return std::unexpected(window_not_open_text(*target, host_.window_labels()));
      return target;
    }
    // Sleeps on the calling thread, so no further request is checked until this wait ends.
    std::this_thread::sleep_for(kListenPoll);
  }
}

void run_native_agent_request(BridgeHost& host, std::string command, json::Value args, std::string id) {
  route_native_agent_command(host, command, std::move(args), [command, id](NativeAnswer answer) {
    const std::string text = answer.outcome ? success_response_text(command, id, std::move(*answer.outcome))
                                            : failure_response_text(command, id, answer.outcome.error());
    if (auto written = write_agent_bridge_response(text); !written) {
      log_line(fmt::format("[agent-bridge] native response failed: {}", written.error()));
    }
    // Runs after the write attempt and even if that failed, so a follow-up such as the delayed
    // exit is not lost with the reply.
    if (answer.after_reply) answer.after_reply();
  });
}

void RequestChecker::check() {
  std::string text;
  // A failed read or parse returns before last_id_ changes, so the next check tries the file
  // again.
  if (read_request_text(request_path_, text) != ReadState::Read) return;
  auto parsed = json::parse(text);
  if (!parsed) {
    log_line(fmt::format("[agent-bridge] JSON parse failed: {}", parsed.error()));
    return;
  }
  const json::Value& request = *parsed;
  std::optional<std::string> id, command;
  // A request that is not an object leaves both values empty and ends in the missing-id branch
  // below, logged but not answered.
  if (request.is_object()) {
    id = string_member(request, "id");
    command = string_member(request, "command");
  }
  // Only the latest id is compared: the sequence "a", "b", "a" is handled three times, while "a",
  // "a" is handled once.
  if (id && last_id_ && *id == *last_id_) return;
  // Recorded before validation and dispatch, so a refused or failed request is not answered again
  // at each check. To retry it, the sender needs a new id. A request without an id clears the
  // memory.
  last_id_ = id;
  if (!id || id->empty() || !command || command->empty()) {
    log_line(std::string("[agent-bridge] ") + std::string(kMissingIdOrCommand));
    // A request whose id or command is an empty text still waits for its answer: the reader's error.
    if (id && command) (void)write_agent_bridge_response(failure_response_text(*command, *id, kMissingIdOrCommand));
    return;
  }
  dispatch(request, *id, *command);
}

void RequestChecker::dispatch(const json::Value& request, const std::string& id, const std::string& command) {
  // Stands ahead of both routes, so it holds for native and window commands alike.
  if (HANDOFF_ACTIVE.load() &&
      std::find(kHandoffAllowedCommands.begin(), kHandoffAllowedCommands.end(), command) ==
          kHandoffAllowedCommands.end()) {
    (void)write_agent_bridge_response(failure_response_text(command, id, kHandoffRefusal));
    return;
  }
  if (is_native_agent_command(command)) {
    const auto args_it = request.find("args");
    json::Value args = args_it == request.end() ? json::Value::object() : *args_it;
    // A local reference lets the task capture the host and not `this`, so the task does not depend
    // on the checker's lifetime. The args are copied because the parsed request ends with check().
    BridgeHost& host = host_;
    host.spawn([&host, command, args = std::move(args), id]() mutable {
      run_native_agent_request(host, command, std::move(args), id);
    });
    return;
  }
  std::expected<void, std::string> routed;
  if (auto target = target_when_listening(request); !target) {
    routed = std::unexpected(std::move(target.error()));
  } else {
    // The grants come before the emit, since the page may use these paths as soon as the event
    // reaches it.
    if (const auto args = request.find("args"); args != request.end()) {
      for (const auto& path : shell::agent_named_paths(*args)) shell::page_scope().grant_for_window(*target, path);
    }
    if (auto emitted = host_.emit_to(*target, "agent-request", request); !emitted)
      routed = std::unexpected("failed to route command to " + *target + ": " + emitted.error());
  }
  if (routed) return;
  if (auto written = write_agent_bridge_response(failure_response_text(command, id, routed.error())); !written) {
    log_line(fmt::format("[agent-bridge] route error response failed: {}", written.error()));
  }
}

}  // namespace fw::agent_bridge
