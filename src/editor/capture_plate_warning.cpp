/*
 * Builds a fixed warning text and ends it with one of two hints, chosen by whether there is a
 * built-in display.
 */
#include "editor/capture_plate_warning.h"

namespace fw::editor {

std::string no_retina_capture_plate_warning(bool has_built_in_display) {
  std::string text =
      "No Retina (2x) display is attached, so this capture plate falls back to a page-zoomed 1x surface: the "
      "editor is captured at 2800x1800 but macOS draws its title bar at 1x, so window chrome will not match the "
      "UI scale.";
  // Both hints begin with a space because the text above stops right after its full stop.
  text += has_built_in_display
              ? " Open your MacBook lid and leave the built-in display on \u2014 it is a 2x panel, and Framewell will "
                "place the plate there for a genuinely native 2x capture."
              : " Attach a Retina (2x) display for a genuinely native 2x capture.";
  return text;
}

}  // namespace fw::editor
