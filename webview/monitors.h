// The displays as pages see them: each monitor's name, position and size in physical pixels, its
// work area and scale factor, and the pointer's position. Main thread.
#pragma once

#include "common/json.h"

typedef struct _GdkMonitor GdkMonitor;
typedef struct _GtkWidget GtkWidget;

namespace webview {

// {name, position {x, y}, size {width, height}, workArea {position, size}, scaleFactor}; null for none.
fw::json::Value monitor_json(GdkMonitor* monitor, int index);
fw::json::Value all_monitors_json();
fw::json::Value primary_monitor_json();
// The monitor that holds most of the window, else the primary one.
fw::json::Value window_monitor_json(GtkWidget* window);
// The monitor holding the physical point, or null when none does.
fw::json::Value monitor_at_point_json(double x, double y);
// {x, y} of the pointer in physical pixels.
fw::json::Value cursor_position_json();

}  // namespace webview
