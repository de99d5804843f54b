/*
 * Compares both warning texts in full, so a changed word, a missing space or a second hint makes
 * the test fail.
 */
#include "editor/capture_plate_warning.h"

#include <gtest/gtest.h>

namespace fw::editor {
namespace {

TEST(NoRetinaCapturePlateWarning, CarriesExactlyOneHint) {
  const std::string base =
      "No Retina (2x) display is attached, so this capture plate falls back to a page-zoomed 1x surface: the "
      "editor is captured at 2800x1800 but macOS draws its title bar at 1x, so window chrome will not match the "
      "UI scale.";
  EXPECT_EQ(no_retina_capture_plate_warning(false), base + " Attach a Retina (2x) display for a genuinely native 2x capture.");
  // The three escaped bytes are the UTF-8 form of U+2014, the character that the function writes
  // as a universal character name.
  EXPECT_EQ(no_retina_capture_plate_warning(true),
            base + " Open your MacBook lid and leave the built-in display on \xE2\x80\x94 it is a 2x panel, and "
                   "Framewell will place the plate there for a genuinely native 2x capture.");
}

}  // namespace
}  // namespace fw::editor
