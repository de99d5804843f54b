// The router of the interface's application commands: matches an invocation's name against the
// command table, reads its arguments in table order, and runs its owner's handler inside the call
// (sync commands, main thread) or as a task on the task pool (async commands). It holds the table, not
// the logic: each subsystem registers its handlers with `register_commands(Router&)` at start-up.
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/arguments.h"
#include "shell/command_table.h"
#include "shell/invocation.h"
#include "shell/runtime.h"

namespace fw::shell {

// What a handler receives. Lives as long as the handler keeps it (a responding handler may move it
// into later work).
struct Call {
  const CommandSpec* spec = nullptr;  // the table entry; spec->name is the command's name
  std::string window_label;           // the calling window's label, never from the body
  Arguments args;                     // every declared argument, decoded (none for raw-body commands)
  Body body;                          // the body as sent; raw-body commands read their frame here
  Runtime* runtime = nullptr;         // the application's threads; outlives every call

  std::string_view name() const { return spec->name; }
};

// Answers by returning. Runs on the main thread (sync commands) or a task-pool thread (async ones);
// the router sends the answer.
using Handler = std::function<Answer(Call& call)>;
// Answers through `responder`, exactly once, from any thread and at any later time (for work handed to
// the blocking pool, or an answer that must precede another step).
using RespondingHandler = std::function<void(Call call, Responder responder)>;
// Runs before every handler, on the handler's thread; a refusal is the command's answer and the
// handler never runs.
using CallCheck = std::function<std::expected<void, std::string>(const Call& call)>;

class Router {
 public:
  // `runtime` must outlive the router.
  explicit Router(Runtime& runtime);
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Registers the owner's handler of a command of the table. Refused for a name the table does not
  // hold ("register_handler: unknown command <name>") and for a second registration of the same name
  // ("register_handler: command <name> already has a handler"). Any thread; normally at start-up.
  std::expected<void, std::string> register_handler(std::string_view name, Handler handler);
  std::expected<void, std::string> register_responding_handler(std::string_view name,
                                                               RespondingHandler handler);

  // The reader of a named record ("SelectionResult"); replaces an earlier one. Until its owner
  // registers one, a record argument is taken as any JSON value.
  template <class T>
  void register_record(std::string_view record, json::ReadFn<T> read) {
    records_.add<T>(record, std::move(read));
  }

  // The shell's entry for every application command; main thread. Unknown name: returns false and
  // leaves `invocation` untouched (the shell answers "Command <name> not found"). Known name: takes the
  // invocation (its responder is then used exactly once) and returns true; a sync command's handler
  // has run when this returns (a responding one answers once the work it handed on ends), an async
  // one answers from its task. Never throws.
  bool dispatch_app_command(Invocation& invocation);

  bool has_handler(std::string_view name) const;

  // Replaces the check that every call passes before its handler runs. Before the loop runs.
  void set_call_check(CallCheck check);

 private:
  struct Entry {
    Handler handler;
    RespondingHandler responding;
  };

  std::expected<void, std::string> add(std::string_view name, Entry entry);
  std::shared_ptr<const Entry> entry_for(std::size_t index) const;
  void run(const CommandSpec& spec, Invocation invocation, std::shared_ptr<const Entry> entry);

  Runtime& runtime_;
  RecordReaders records_;
  CallCheck check_;
  mutable std::mutex mutex_;  // guards entries_
  std::array<std::shared_ptr<const Entry>, kCommandCount> entries_{};
};

}  // namespace fw::shell
