#pragma once

#include "config/app_context.h"

namespace fw::config {

// The settings of "main" as configured.
WindowSettings main_window_settings();

}  // namespace fw::config
