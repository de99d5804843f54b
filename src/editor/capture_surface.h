// The capture surface of a background editor: placement on its display or best monitor, the
// native surface at the encoded size, the exact outer frame on a named display, the page zoom
// S ÷ D, and the check that a live editor still matches its profile. Runs on the building task or,
// for the check, on the main thread; window work goes through BackgroundShell.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "editor/background_shell.h"
#include "editor/capture_profile.h"
#include "editor/editor_payloads.h"

namespace fw::editor {

struct MonitorPlacement {
  std::optional<double> chosen_scale;  // the chosen monitor's own scale; none without monitors
  std::vector<double> scales;          // every monitor's scale, in the shell's order
};

// Moves the window to the top-left corner of choose_capture_monitor's pick.
std::expected<MonitorPlacement, std::string> place_background_editor_on_best_monitor(
    BackgroundShell& shell, std::string_view label, std::uint32_t logical_width, std::uint32_t logical_height);

// Whether none of the scales is finite and at least 2: no display draws the profile natively.
bool lacks_retina_monitor(const std::vector<double>& scales);

// Whether the configuration may change the drawing scale of the whole process to a named display's.
enum class ProcessScale { Keep, MatchDisplay };

// With a display id the page zoom is S ÷ the window's own backing scale after placement: on X11 a
// window is drawn at its process's scale, which is its display's only when the process draws at it
// (ProcessScale::MatchDisplay asks for that); the outer frame is in points of the display.
std::expected<void, std::string> configure_background_capture_surface(BackgroundShell& shell, std::string_view label,
                                                                      const CaptureProfile& profile,
                                                                      std::optional<std::uint32_t> display_id,
                                                                      std::optional<double> chosen_scale,
                                                                      ProcessScale process_scale = ProcessScale::Keep);

std::expected<void, std::string> set_isolated_outer_surface(BackgroundShell& shell, std::string_view label,
                                                            std::uint32_t encoded_width, std::uint32_t encoded_height,
                                                            double d);
std::expected<void, std::string> set_background_page_zoom(BackgroundShell& shell, std::string_view label, double zoom);
std::expected<double, std::string> read_background_page_zoom(BackgroundShell& shell, std::string_view label);

// The check record (15 keys, sorted) of the open background editor `label`, or the failed check's
// text. The surface compared is the inner (content) size in physical pixels: with a display id the
// window is undecorated, so inner and outer agree; without one the title bar stays outside it.
std::expected<json::Value, std::string> check_background_capture_profile(BackgroundShell& shell,
                                                                         const EditorPayloads& payloads,
                                                                         bool window_open, std::string_view label);

}  // namespace fw::editor
