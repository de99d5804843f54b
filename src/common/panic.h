// Unrecoverable errors ("panics") and the catch-all at thread and task boundaries.
//
// A panic is reported once through the process-wide panic hook and then ends the process (abort).
// An exception that escapes a `guard`ed body is reported through the same hook, but only that body
// fails: the caller gets an error text and the process goes on. An exception that escapes everything
// reaches std::terminate, which `install_terminate_handler` routes through the hook before aborting.
//
// The hook may run on any thread, also on several at once; it must not panic itself (a panic inside
// the hook aborts at once with a short note on stderr).
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace fw {

struct PanicInfo {
  // The text of the payload; empty when the payload was not text (an exception of unknown type).
  std::optional<std::string_view> message;
  // Where the panic happened: the panic call, the guard that caught the exception, or (for an
  // exception that reached std::terminate) the terminate handler itself.
  std::source_location location;
};

using PanicHook = std::function<void(const PanicInfo&)>;

// The platform reporter: writes "thread '<name>' panicked at <file>:<line>:<column>:" and, for a text
// payload, a line feed and the text, then a line feed, to standard error in one write.
void default_panic_hook(const PanicInfo& info);

// Removes the installed hook and returns it; the default reporter is installed in its place.
PanicHook take_panic_hook();
// Installs `hook` process-wide (an empty hook means the default reporter).
void set_panic_hook(PanicHook hook);

// Runs the installed hook for `info` without ending the process.
void report_panic(const PanicInfo& info);

// Reports `text` at `location` through the hook, runs the before-abort step and aborts. Always ends
// the process, also inside a guarded body: to fail only a thread or task, throw instead.
[[noreturn]] void panic(std::string_view text,
                        std::source_location location = std::source_location::current());

// A step run right before a panic aborts the process (the stdio tee drains into the log with it).
// One step process-wide; nullptr removes it. Must be async-safe enough to run on a failing thread.
void set_before_abort(void (*step)());

// std::set_terminate: an escaped exception is reported with its what() text (no text for other
// payloads), then the process aborts. Call once, early on the main thread.
void install_terminate_handler();

namespace detail {
template <class T>
struct is_text_expected : std::false_type {};
template <class T>
struct is_text_expected<std::expected<T, std::string>> : std::true_type {};

// Reports the exception in flight (call only inside a catch block) and answers "<label>: <text>".
std::string report_current_exception(std::string_view label, const std::source_location& location);
}  // namespace detail

// Runs `body` with a catch-all, for every thread body, task and command boundary:
//   auto ok = fw::guard("export-task", [&] { ... });
// Answers the body's value (a body that already answers std::expected<T, std::string> is passed
// through unchanged); an escaping exception is reported through the panic hook (location: this call)
// and answered as the error "<label>: <what()>" or "<label>: unknown exception".
template <class F>
auto guard(std::string_view label, F&& body,
           std::source_location location = std::source_location::current()) {
  using R = std::invoke_result_t<F>;
  using Result =
      std::conditional_t<detail::is_text_expected<R>::value, R, std::expected<R, std::string>>;
  try {
    if constexpr (std::is_void_v<R>) {
      std::invoke(std::forward<F>(body));
      return Result{};
    } else {
      return Result(std::invoke(std::forward<F>(body)));
    }
  } catch (...) {
    return Result(std::unexpected(detail::report_current_exception(label, location)));
  }
}

}  // namespace fw
