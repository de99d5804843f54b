// The Accessibility operations of the external-action group over any Tree: lookups, presses, the
// advertised-action and exact-option walks, the focused frame, the control list and the alert
// check, each bounded by depth, element count and (for the long walks) a deadline. The exported
// functions (accessibility.cpp) run them on the AT-SPI thread; the unit tests on a scripted tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "external_action/ax_element.h"

namespace fw::native::ax {

inline constexpr Status kNotTrusted = -100;
inline constexpr Status kInvalidArgument = -101;
inline constexpr Status kNotMade = -102;
inline constexpr Status kNoFocusedElement = -103;
inline constexpr Status kNoFocusedFrame = -104;
inline constexpr Status kNoOptionPressed = -110;
inline constexpr Status kNoActionUnderPoint = -120;

Status press(Tree& tree, std::int32_t pid, double x, double y);
Status focus(Tree& tree, std::int32_t pid, double x, double y);
// `name` need not be NUL-terminated; `length` is in bytes.
Status perform(Tree& tree, std::int32_t pid, const char* name, std::uint32_t length, double x, double y);
Status press_exact_option(Tree& tree, std::int32_t pid, const char* label, std::uint32_t length, double x, double y);
// Writes x, y, width, height to `rect` only when it answers 0.
Status focused_frame(Tree& tree, std::int32_t pid, double* rect);
// The JSON array of the actionable controls whose centres lie in the rectangle; none untrusted or
// without an application element.
std::optional<std::string> window_controls(Tree& tree, std::int32_t pid, double x, double y, double width,
                                           double height);
// The description of the first open alert or confirmation dialog; none when there is none.
std::optional<std::string> blocking_alert(Tree& tree, std::int32_t pid);

// A string as the control list writes it (without quotes): its first 200 UTF-16 units, never cut
// inside a surrogate pair; `"` and `\` behind a backslash, units below 0x20 as \u00XX. Bytes that
// are not UTF-8, and surrogates encoded alone, read as U+FFFD.
std::string escape_for_list(std::string_view utf8);
// Whether `bytes` is UTF-8 (no surrogates, no overlong forms).
bool is_utf8(std::string_view bytes);

}  // namespace fw::native::ax
