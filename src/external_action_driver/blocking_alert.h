// The alert guard and the error text of a failed native step, shared by the agent's one-shot input
// commands, external action runs and driven takes. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fw::external_action {

inline constexpr std::int32_t kNativeUntrusted = -100;

// "{step} lost Accessibility permission" for -100, else "{step} failed with native status {status}".
// For a non-zero status only.
std::string native_status_error(std::string_view step, std::int32_t status);

// The native alert lookup and its release (framewell_external_action_copy_blocking_alert and
// framewell_external_action_free_string by default).
struct AlertSource {
  std::function<char*(std::int32_t pid)> copy;
  std::function<void(char*)> release;
};

// None while the process shows no alert or confirmation dialog; else "Stopped the take because the
// app opened an alert: {description}. No further actions were sent. Inspect the app and re-plan
// before filming again." (the description decoded as UTF-8, malformed bytes as U+FFFD). The native
// text is always released. Blocks for the Accessibility lookup (its time-outs are short).
std::optional<std::string> check_blocking_alert(std::int32_t pid, const AlertSource& source = {});

}  // namespace fw::external_action
