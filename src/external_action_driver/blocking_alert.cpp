/*
 * Words the outcomes of native input steps and alert lookups for agents; each function of the
 * alert source falls back to the native one on its own when left empty.
 */
#include "external_action_driver/blocking_alert.h"

#include <fmt/format.h>

#include <memory>

#include "common/utf8.h"
#include "framewell_external_action.h"

namespace fw::external_action {

std::string native_status_error(std::string_view step, std::int32_t status) {
  if (status == kNativeUntrusted) return fmt::format("{} lost Accessibility permission", step);
  return fmt::format("{} failed with native status {}", step, status);
}

std::optional<std::string> check_blocking_alert(std::int32_t pid, const AlertSource& source) {
  const auto copy = source.copy ? source.copy : framewell_external_action_copy_blocking_alert;
  const auto release = source.release ? source.release : framewell_external_action_free_string;
  // The release function is the deleter, so it runs once the message holds its own decoded text,
  // and not for a null lookup.
  const std::unique_ptr<char, std::function<void(char*)>> text(copy(pid), release);
  if (!text) return std::nullopt;
  return fmt::format(
      "Stopped the take because the app opened an alert: {}. No further actions were sent. Inspect the app and "
      "re-plan before filming again.",
      utf8::lossy(text.get()));
}

}  // namespace fw::external_action
