#include "shell/router.h"

#include <fmt/format.h>

#include <exception>
#include <memory>

#include "common/panic.h"

namespace fw::shell {

Router::Router(Runtime& runtime) : runtime_(runtime) {}

std::expected<void, std::string> Router::register_handler(std::string_view name, Handler handler) {
  return add(name, Entry{std::move(handler), nullptr});
}

std::expected<void, std::string> Router::register_responding_handler(std::string_view name,
                                                                     RespondingHandler handler) {
  return add(name, Entry{nullptr, std::move(handler)});
}

std::expected<void, std::string> Router::add(std::string_view name, Entry entry) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) return std::unexpected(fmt::format("register_handler: unknown command {}", name));
  std::lock_guard lock(mutex_);
  auto& slot = entries_[command_index(*spec)];
  if (slot) return std::unexpected(fmt::format("register_handler: command {} already has a handler", name));
  slot = std::make_shared<const Entry>(std::move(entry));
  return {};
}

std::shared_ptr<const Router::Entry> Router::entry_for(std::size_t index) const {
  std::lock_guard lock(mutex_);
  return entries_[index];
}

bool Router::has_handler(std::string_view name) const {
  const CommandSpec* spec = find_command(name);
  return spec != nullptr && entry_for(command_index(*spec)) != nullptr;
}

void Router::set_call_check(CallCheck check) { check_ = std::move(check); }

bool Router::dispatch_app_command(Invocation& invocation) {
  const CommandSpec* spec = find_command(invocation.command);
  if (spec == nullptr) return false;
  auto entry = entry_for(command_index(*spec));
  if (spec->mode == Mode::Sync) {
    run(*spec, std::move(invocation), std::move(entry));
  } else {
    // The task owns the invocation; nothing cancels it when the calling page goes away. Shared so the
    // task stays copyable for the pools.
    auto job = std::make_shared<Invocation>(std::move(invocation));
    runtime_.spawn([this, spec, job, entry = std::move(entry)] { run(*spec, std::move(*job), entry); });
  }
  return true;
}

void Router::run(const CommandSpec& spec, Invocation invocation, std::shared_ptr<const Entry> entry) {
  // The responder lives here so that an escaped exception still gets its one answer; a handler that
  // takes it over (responding handlers) answers through it itself.
  auto responder = std::make_shared<Responder>(std::move(invocation.responder));
  // A handler's fault must not cross the command boundary: the panic hook reports it, the page gets
  // "command <name> failed: <what>".
  auto ran = fw::guard(fmt::format("command {} failed", spec.name), [&] {
    auto args = read_arguments(spec, invocation.body, records_);
    if (!args) return responder->respond(std::unexpected(std::move(args.error())));
    if (!entry) return responder->respond(answer_error(fmt::format("command {} is not available yet", spec.name)));
    Call call{&spec, std::move(invocation.window_label), std::move(*args), std::move(invocation.body), &runtime_};
    if (check_) {
      if (auto passed = check_(call); !passed) return responder->respond(answer_error(std::move(passed.error())));
    }
    if (entry->handler) return responder->respond(entry->handler(call));
    entry->responding(std::move(call), std::move(*responder));
  });
  if (!ran) responder->respond(answer_error(std::move(ran.error())));
}

}  // namespace fw::shell
