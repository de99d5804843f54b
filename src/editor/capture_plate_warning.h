// The warning logged when a background editor's capture plate falls back to a 1x surface because
// no display with a backing scale of 2 or more is attached.
#pragma once

#include <string>

namespace fw::editor {

// `has_built_in_display`: the machine has a built-in panel that could be switched on instead.
std::string no_retina_capture_plate_warning(bool has_built_in_display);

}  // namespace fw::editor
