/*
 * Reports panics and escaped exceptions through one replaceable hook. panic and the terminate
 * handler call report_panic and then abort, while report_current_exception, used by guard, reports
 * and returns an error text. The hook sits in a slot guarded by a mutex but is called outside that
 * lock. A per-thread depth counter tells a panic inside the hook from simultaneous panics on
 * different threads.
 */
#include "common/panic.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace fw {
namespace {

// The installed hook, shared so that a running hook survives a concurrent replacement.
struct HookSlot {
  std::mutex mutex;
  std::shared_ptr<const PanicHook> hook;
};

HookSlot& hook_slot() {
  static HookSlot* slot = new HookSlot();  // never destroyed: panics may happen during exit
  return *slot;
}

std::atomic<void (*)()> before_abort_step{nullptr};
thread_local int hook_depth = 0;

std::string current_thread_name() {
  // On Linux the main thread's id equals the process id. Testing this first gives "main" instead
  // of the name the system holds for that thread, usually the program's.
  if (::syscall(SYS_gettid) == ::getpid()) return "main";
  char name[32] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && name[0] != '\0') return name;
  return "<unnamed>";
}

void write_stderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    // An interrupted write is retried and a partial one continues with the rest. Other errors end
    // the attempt silently, since there is nowhere left to report them.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

[[noreturn]] void abort_after_panic() {
  // Loading the pointer once means a concurrent set_before_abort(nullptr) cannot clear it between
  // the test and the call.
  if (auto step = before_abort_step.load()) step();
  std::abort();
}

// The text of the exception being handled (std::exception, std::string or C string); nullopt for
// any other thrown type. Only inside a handler or with a current exception.
std::optional<std::string> text_of(std::exception_ptr exception) {
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return std::string(s);
  } catch (...) {
    return std::nullopt;
  }
}

[[noreturn]] void terminate_handler() {
  static const std::source_location here = std::source_location::current();
  std::optional<std::string> text = "terminate called without an active exception";
  // Without a current exception, as when a joinable std::thread is destroyed, the default text
  // stays. An exception of an unrecognised type replaces it with nullopt, so the report has no
  // message.
  if (auto exception = std::current_exception()) text = text_of(exception);
  report_panic(PanicInfo{text ? std::optional<std::string_view>(*text) : std::nullopt, here});
  abort_after_panic();
}

}  // namespace

void default_panic_hook(const PanicInfo& info) {
  std::string text =
      fmt::format("thread '{}' panicked at {}:{}:{}:", current_thread_name(), info.location.file_name(),
                  info.location.line(), info.location.column());
  if (info.message) {
    text += '\n';
    text += *info.message;
  }
  text += '\n';
  write_stderr(text);
}

PanicHook take_panic_hook() {
  auto& slot = hook_slot();
  std::lock_guard lock(slot.mutex);
  auto taken = std::move(slot.hook);
  slot.hook.reset();
  if (!taken || !*taken) return PanicHook(default_panic_hook);
  // Returns a copy, because another thread may still be running the same hook through its own
  // shared pointer.
  return *taken;
}

void set_panic_hook(PanicHook hook) {
  auto& slot = hook_slot();
  // An empty hook is stored as null, which report_panic treats as the default reporter.
  auto shared = hook ? std::make_shared<const PanicHook>(std::move(hook)) : nullptr;
  std::lock_guard lock(slot.mutex);
  slot.hook = std::move(shared);
}

void report_panic(const PanicInfo& info) {
  // This path skips the before-abort step and goes straight to abort.
  if (hook_depth > 0) {
    write_stderr("panic inside the panic hook; aborting\n");
    std::abort();
  }
  std::shared_ptr<const PanicHook> hook;
  {
    auto& slot = hook_slot();
    std::lock_guard lock(slot.mutex);
    // Only the pointer is copied under the lock. A hook may therefore call set_panic_hook without
    // deadlocking on the slot's mutex.
    hook = slot.hook;
  }
  ++hook_depth;
  try {
    if (hook && *hook) {
      (*hook)(info);
    } else {
      default_panic_hook(info);
    }
  } catch (...) {
    // A hook that throws has still reported what it could; the panic goes on regardless.
  }
  // Reached after a throwing hook too; otherwise the next report on this thread would be taken for
  // a nested one.
  --hook_depth;
}

void panic(std::string_view text, std::source_location location) {
  report_panic(PanicInfo{text, location});
  abort_after_panic();
}

void set_before_abort(void (*step)()) { before_abort_step.store(step); }

void install_terminate_handler() { std::set_terminate(terminate_handler); }

namespace detail {

std::string report_current_exception(std::string_view label, const std::source_location& location) {
  const std::optional<std::string> text = text_of(std::current_exception());
  // PanicInfo holds only a view, so `text` must outlive this call.
  report_panic(PanicInfo{text ? std::optional<std::string_view>(*text) : std::nullopt, location});
  return fmt::format("{}: {}", label, text.value_or("unknown exception"));
}

}  // namespace detail
}  // namespace fw
