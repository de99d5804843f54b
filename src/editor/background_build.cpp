/*
 * Finishes a background editor whose hidden window already exists, and answers the agent's request
 * to change its presentation. build_capture_surface picks a monitor unless the caller named a
 * display, then configures the surface; keep_background_editor_composited turns off occlusion
 * detection, applies bench presentation and publishes the tray name. The steps share the records
 * in system.background, which the presentation calls reach through presentation_context. Errors
 * come back as text, and the first failing step ends the call.
 */
#include "editor/background_build.h"

#include <cstdio>

#include <fmt/format.h>

#include "editor/capture_plate_warning.h"
#include "editor/capture_surface.h"
#include "shell/tray_inputs.h"

namespace fw::editor {
namespace {

constexpr std::string_view kNoNativeLayer = "no native window layer";

// NoReply breaks out to the final return, so the closed-channel text also covers a value outside
// the enumerators and every path returns a string.
std::string occlusion_failure(const MainCallFailure& failure) {
  switch (failure.kind) {
    case MainCallFailure::Kind::HandOver:
      return "failed to configure background editor WebKit occlusion policy: " + failure.cause;
    case MainCallFailure::Kind::TimedOut:
      return fmt::format("timed out attesting background editor WebKit occlusion policy: {}", kTimedOutOnChannel);
    case MainCallFailure::Kind::NoReply:
      break;
  }
  return fmt::format("timed out attesting background editor WebKit occlusion policy: {}", kChannelClosed);
}

// A process that serves agents alone may draw at its capture display's scale, unless another
// profiled editor is open: its surface would change size under it.
bool may_rescale_process(EditorSystem& system, std::string_view label) {
  if (!system.shell.background_agent_mode()) return false;
  // The label being built is skipped so that its own profile does not block it; one other profiled
  // window is enough to answer false.
  for (const std::string& other : system.shell.window_labels()) {
    if (other != label && requested_capture_profile(system.registries.payloads, other)) return false;
  }
  return true;
}

}  // namespace

PresentationContext presentation_context(EditorSystem& system, BackgroundShell& shell) {
  // Shell, payloads and saved positions are held by reference, so the context must not outlive
  // them. The label list belongs to the context, so a window opened later is not in it.
  return PresentationContext{shell, system.registries.payloads, system.background.saved_positions,
                             system.shell.window_labels()};
}

std::expected<void, std::string> build_capture_surface(EditorSystem& system, std::string_view label,
                                                       const CaptureProfile& profile,
                                                       std::optional<std::uint32_t> display_id) {
  BackgroundShell* shell = system.background.shell;
  if (shell == nullptr) return std::unexpected(fmt::format("could not allocate native background capture surface: {}", kNoNativeLayer));
  std::optional<double> chosen_scale;
  // A given display skips both the placement and the plate warning, and leaves chosen_scale empty.
  if (!display_id) {
    auto placed = place_background_editor_on_best_monitor(*shell, label, profile.logical_width, profile.logical_height);
    if (!placed) return std::unexpected(placed.error());
    chosen_scale = placed->chosen_scale;
    if (lacks_retina_monitor(placed->scales)) {
      // No machine here has a built-in panel that could be switched on instead.
      std::string warning = no_retina_capture_plate_warning(false);
      // Printed before the record takes the text, because the move below leaves the string's
      // content unspecified.
      std::fputs(fmt::format("[framewell] {}\n", warning).c_str(), stderr);
      std::fflush(stderr);
      system.background.plate_warnings.set(label, std::move(warning));
    }
  }
  return configure_background_capture_surface(*shell, label, profile, display_id, chosen_scale,
                                              may_rescale_process(system, label) ? ProcessScale::MatchDisplay
                                                                                 : ProcessScale::Keep);
}

std::expected<void, std::string> keep_background_editor_composited(EditorSystem& system, std::string_view label) {
  BackgroundShell* shell = system.background.shell;
  // Without a native layer the window steps are skipped but the name is still published, unlike
  // build_capture_surface, which fails.
  if (shell != nullptr) {
    const auto status = shell->disable_occlusion_detection(label);
    if (!status) return std::unexpected(occlusion_failure(status.error()));
    // A failure here or in the bench step returns before the name is recorded, so the tray is not
    // told of the editor.
    if (*status != 1) return std::unexpected(fmt::format("background editor WebKit occlusion override was not attested (status {})", *status));
    auto context = presentation_context(system, *shell);
    if (auto bench = apply_editor_bench_presentation(context, std::string(label), true); !bench)
      return std::unexpected("failed to keep background editor composited: " + bench.error());
  }
  const std::string name = background_editor_display_name(system.shell.window_title(label), label);
  system.background.open_names.set(label, name);
  shell::add_capturing_editor(std::string(label), name);  // the tray's menu lists it
  system.shell.refresh_tray();
  return {};
}

}  // namespace fw::editor

namespace fw::editor {

std::expected<json::Value, std::string> serve_editor_capture_presentation(EditorSystem& system, const json::Value& args) {
  // The arguments are read before the shell is checked, so a malformed request gets the reader's
  // text even when there is no native layer.
  auto read = parse_capture_presentation_args(args);
  if (!read) return std::unexpected(read.error());
  if (system.background.shell == nullptr)
    return std::unexpected(fmt::format("could not resolve background editor NSWindow: {}", kNoNativeLayer));
  auto context = presentation_context(system, *system.background.shell);
  return set_editor_capture_presentation(context, *read);
}

}  // namespace fw::editor
