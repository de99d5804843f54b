/*
 * Builds a hook that logs a panic and then calls an earlier hook, and installs it in front of the
 * current one. The message text is checked first, so a panic about a failed print reaches neither
 * the log nor the earlier hook.
 */
#include "lib/panic_log_hook.h"

#include <fmt/format.h>

#include "diagnostics/native_log.h"

namespace fw {

PanicHook make_panic_log_hook(PanicHook previous) {
  return [previous = std::move(previous)](const PanicInfo& info) {
    std::string_view text = info.message.value_or(std::string_view{});
    if (text.find("failed printing to stderr") != std::string_view::npos ||
        text.find("failed printing to stdout") != std::string_view::npos) {
      return;
    }
    std::string message = fmt::format("panicked at {}:{}:{}", info.location.file_name(),
                                      info.location.line(), info.location.column());
    if (info.message) {
      message += ":\n";
      message += *info.message;
    }
    write_log_line(kCoreLogSource, "panic", std::nullopt, message);
    if (previous) previous(info);
  };
}

void install_panic_log_hook() {
  // The argument is evaluated first, so the current hook is taken out before the new one is set.
  set_panic_hook(make_panic_log_hook(take_panic_hook()));
  install_terminate_handler();
}

}  // namespace fw
