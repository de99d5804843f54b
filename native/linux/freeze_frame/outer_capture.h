// Outer-capture preparation of one own GTK window. Main thread only.
#pragma once

#include <cstdint>

typedef struct _GtkWidget GtkWidget;

namespace fw::native {

inline constexpr std::int64_t kDesktopWindowLevel = -2147483628;
inline constexpr std::int64_t kOuterCaptureWindowLevel = kDesktopWindowLevel - 1;

// Prepares a click-through toplevel (empty input shape) and answers whether anything had to change;
// any other window is left alone (false).
bool prepare_window_for_outer_capture_on_main_thread(GtkWidget* toplevel);

}  // namespace fw::native
